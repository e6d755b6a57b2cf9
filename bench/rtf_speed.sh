#!/bin/sh
# The RTF speed figures: a large RTF file written by LibreOffice, imported and exported by
# zirkbench, with LibreOffice's and AbiWord's time to read the same file in the same run.
# Usage: bench/rtf_speed.sh BUILD_DIR [PARAGRAPHS]   (a Release build of zirkbench)
set -eu
build=${1:?usage: bench/rtf_speed.sh BUILD_DIR [PARAGRAPHS]}
count=${2:-16000}
work=$(mktemp -d /tmp/zirk_rtf_speed.XXXXXX)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"

"$build/zirkbench" sample "$count" "$work/big.html" 2>/dev/null
# LibreOffice writes the RTF from the generated page.
soffice -env:UserInstallation="$profile" --headless --infilter="HTML (StarWriter)" \
  --convert-to rtf --outdir "$work" "$work/big.html" >/dev/null 2>&1
echo "RTF written by LibreOffice: $(wc -c <"$work/big.rtf") bytes"

# Wall clock and processor time (user + system, children included) of one command.
seconds() { /usr/bin/time -f "%e s wall, %U + %S s processor" "$@" 2>&1 >/dev/null | tail -1; }

# zirkbench rtf reports the import and the export, best of five, by wall clock and by
# processor time; the import's group trace goes to standard output.
"$build/zirkbench" rtf "$work/big.rtf" >/dev/null
mkdir -p "$work/lo"
echo "LibreOffice, RTF to text: $(seconds soffice -env:UserInstallation="$profile" --headless \
  --convert-to txt:Text --outdir "$work/lo" "$work/big.rtf")"
if command -v abiword >/dev/null 2>&1; then
  echo "AbiWord, RTF to text: $(seconds abiword --to=txt -o "$work/abi.txt" "$work/big.rtf")"
fi
