#!/bin/sh
# The man page renders without a warning, and the completion script parses.
set -u
dir=$1
warnings=$(groff -man -ww -z "$dir/varen-cli.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about varen-cli.1:"; echo "$warnings"; exit 1
fi
warnings=$(MANWIDTH=80 man --warnings -l "$dir/varen-cli.1" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man warns about varen-cli.1:"; echo "$warnings"; exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" EXAMPLES FILES "SEE ALSO"; do
  grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}$" "$dir/varen-cli.1" || { echo "varen-cli.1 has no $section section"; exit 1; }
done
bash -n "$dir/varen-cli.bash-completion" || { echo "varen-cli.bash-completion does not parse"; exit 1; }
echo ok
