#!/usr/bin/env bash
# Fails when a file of a layer folder includes a header of a layer above its
# own, or of another folder on its own level.
# Usage: check_layers.sh SOURCE_DIR LEVEL... (lowest first; a level is one
# folder or several joined by ":").
set -euo pipefail
src=$1
shift
declare -A level_of
n=0
for level in "$@"; do
  IFS=: read -ra folders <<<"$level"
  for folder in "${folders[@]}"; do level_of[$folder]=$n; done
  n=$((n + 1))
done

status=0
for folder in "${!level_of[@]}"; do
  [ -d "$src/$folder" ] || continue
  own=${level_of[$folder]}
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    rest=${rest#*:}
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$rest")
    [ "$target" = "$folder" ] && continue
    [ -n "${level_of[$target]+set}" ] || continue
    if [ "${level_of[$target]}" -ge "$own" ]; then
      echo "${file#"$src"/}: includes a header of $target, which is not below $folder: $rest"
      status=1
    fi
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' \
             --include='*.h' --include='*.cc' -r "$src/$folder" || true)
done
[ $status -eq 0 ] && echo "every include goes to its own folder or a lower layer"
exit $status
