#!/bin/sh
# program-resources.sh PROGRAM
#
# The program holds the compiled-in resources of the libraries it links: the
# string tables (velmora_platform) and the pictures (velmora_library). A
# resource that a static library's link dropped would leave every text a bare
# key, or every picture a placeholder, with nothing else failing.
set -eu

program=$1
symbols=$(nm -C "$program")
missing=""
for resource in velmora_strings images; do
  printf '%s\n' "$symbols" | grep -q " T qInitResources_${resource}()\$" || missing="$missing $resource"
done
if [ -n "$missing" ]; then
  echo "FAIL: $program holds no resource$missing" >&2
  exit 1
fi
