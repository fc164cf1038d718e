// For the tests that kill a writer before one of its writes: a seccomp
// filter the writer installs once its tracer has attached, so that the
// system calls named stop for the tracer (PTRACE_EVENT_SECCOMP at their
// entry) and every other call runs untraced. x86-64 only.
#pragma once

#if defined(__x86_64__)

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test_util {

// Installs the filter in the calling process; exits with 5 when the kernel
// refuses it.
inline void stop_at_system_calls(std::initializer_list<long> calls) {
  const auto load = static_cast<std::uint16_t>(BPF_LD | BPF_W | BPF_ABS);
  const auto give = static_cast<std::uint16_t>(BPF_RET | BPF_K);
  const auto jump = static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K);
  std::vector<sock_filter> filter = {
      {load, 0, 0, offsetof(seccomp_data, arch)},
      {jump, 1, 0, AUDIT_ARCH_X86_64},
      {give, 0, 0, SECCOMP_RET_ALLOW},
      {load, 0, 0, offsetof(seccomp_data, nr)},
  };
  // Each call named jumps to the last instruction (trace); past them all,
  // the call is allowed.
  const auto count = static_cast<std::uint8_t>(calls.size());
  std::uint8_t left = count;
  for (const long call : calls) filter.push_back({jump, left--, 0, static_cast<std::uint32_t>(call)});
  filter.push_back({give, 0, 0, SECCOMP_RET_ALLOW});
  filter.push_back({give, 0, 0, SECCOMP_RET_TRACE});
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(5);
}

}  // namespace test_util

#endif
