// Facts about directories and the file systems that hold them.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

// True when `path` lies on a network file system: it begins with "//" (a
// UNC-style name), or statfs reports NFS, SMB/CIFS, 9P, AFS, Ceph, Coda,
// NCP, Lustre, or a FUSE mount whose subtype is a network file system
// (sshfs, rclone, s3fs, ...; the subtype comes from /proc/self/mountinfo).
// A path that cannot be examined (missing, no permission) is not remote.
bool path_is_remote(const std::string& path);

// Names of the ordinary files (symbolic links are followed) in `directory`
// ("" is the current directory) that match `pattern` ignoring ASCII case,
// in directory order; '?' in the pattern matches any one character. An
// empty list when nothing matches; the error (NotFound, AccessDenied,
// NoMemory, ...) when the directory cannot be read.
FileResult<std::vector<std::string>> list_matching_files(const std::string& directory,
                                                         const std::string& pattern);

}  // namespace platform
