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

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }

# zirkbench reports "load: N ms" and "save: N ms" on standard error; the import's group
# trace goes to standard output.
"$build/zirkbench" convert "$work/big.rtf" "$work/back.rtf" 2>"$work/zirk.times" >/dev/null
"$build/zirkbench" convert "$work/big.rtf" "$work/back.rtf" 2>"$work/zirk.times" >/dev/null
echo "zirk import (RTF to document): $(sed -n 's/^load: //p' "$work/zirk.times")"
echo "zirk export (document to RTF): $(sed -n 's/^save: //p' "$work/zirk.times")"
mkdir -p "$work/lo"
echo "LibreOffice, RTF to text: $(seconds soffice -env:UserInstallation="$profile" --headless \
  --convert-to txt:Text --outdir "$work/lo" "$work/big.rtf") s"
if command -v abiword >/dev/null 2>&1; then
  echo "AbiWord, RTF to text: $(seconds abiword --to=txt -o "$work/abi.txt" "$work/big.rtf") s"
fi
