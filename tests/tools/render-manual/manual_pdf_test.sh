#!/bin/sh
# The manual as a user copies from the PDF: every line of every code block
# of the Markdown comes out of the PDF's text as it was written (set in a
# fixed-pitch font, never wrapped), and no text holds a ligature, a soft
# hyphen or a curly quote in place of the letters and quotes it shows.
# Arguments: the Markdown source and the PDF rendered from it.
set -u
source=$1
pdf=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v pdftotext >/dev/null 2>&1 || fail "pdftotext is missing (scripts/install-deps.sh installs poppler-utils)"
[ -s "$pdf" ] || fail "no PDF at $pdf"

work=${VAREN_TEST_ROOT:-${TMPDIR:-/tmp}}/manual-pdf.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
pdftotext -enc UTF-8 "$pdf" "$work/text" || fail "pdftotext could not read $pdf"
# Lines as a shell reads them: blanks at the ends dropped, runs of blanks as one.
squeeze() { sed -e 's/[[:space:]]\{1,\}/ /g' -e 's/^ //' -e 's/ $//' -e '/^$/d'; }
squeeze < "$work/text" > "$work/lines"

# Each code block of the source, one file a block.
awk -v dir="$work" '/^[[:space:]]*```/ { if (inside) { inside = 0 } else { inside = 1; n++ } next }
    inside { print > (dir "/block" n) }' "$source"
blocks=$(ls "$work" | grep -c '^block')
[ "$blocks" -gt 0 ] || fail "no code block in $source"
for block in "$work"/block*; do
    squeeze < "$block" > "$block.lines"
    count=$(wc -l < "$block.lines")
    first=$(head -n 1 "$block.lines")
    found=0
    for at in $(grep -nxF -- "$first" "$work/lines" | cut -d: -f1); do
        if sed -n "${at},$((at + count - 1))p" "$work/lines" | cmp -s - "$block.lines"; then
            found=1
            break
        fi
    done
    [ "$found" -eq 1 ] || { echo "PDF text:"; cat "$work/lines"; fail "code block not copied as written: $(cat "$block")"; }
done

# Ligatures (U+FB00 to U+FB06), soft hyphens (U+00AD), curly quotes (U+2018, U+2019, U+201C, U+201D).
for bad in 'ﬀ' 'ﬁ' 'ﬂ' 'ﬃ' 'ﬄ' 'ﬅ' 'ﬆ' '­' '‘' '’' '“' '”'; do
    if grep -qF -- "$bad" "$work/text"; then
        fail "the PDF text holds '$bad': $(grep -F -- "$bad" "$work/text" | head -n 3)"
    fi
done
echo "PASS: $blocks code blocks copy as written; no ligature, soft hyphen or curly quote"
