#!/bin/bash
# Fails when a source file includes a header of a folder on its own floor or above it.
# Floors, lowest first: base, board, eval, then book and egtb side by side, search, shell.
# A folder may include itself, the shared types.h and any folder on a lower floor.
cd "$(dirname "$0")/../src" || exit 2
floor() {
    case "$1" in
        base) echo 0 ;; board) echo 1 ;; eval) echo 2 ;; book | egtb) echo 3 ;; search) echo 4 ;; shell) echo 5 ;;
        *) echo -1 ;;
    esac
}
status=0
for file in */*.cpp */*.h; do
    folder=${file%%/*}
    own=$(floor "$folder")
    if [ "$own" -lt 0 ]; then
        echo "$file: folder $folder has no floor"
        status=1
        continue
    fi
    while read -r target; do
        [ "$target" = "$folder" ] && continue
        other=$(floor "$target")
        if [ "$other" -lt 0 ] || [ "$other" -ge "$own" ]; then
            echo "$file includes $target/: $folder may include only lower floors"
            status=1
        fi
    done < <(sed -n 's|^#include "\([a-z0-9_]*\)/.*"|\1|p' "$file" | sort -u)
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
