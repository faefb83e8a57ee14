"""Sevanto decides most logons alone (the policy was accepted before) and hands every other start over: it must load
no library beyond Qt Core and the C and C++ runtimes, since each one more slows every logon (the cipher's routines
are linked into the program itself)."""
import subprocess
import sys

ALLOWED = {"libQt6Core.so.6", "libstdc++.so.6", "libc++.so.1", "libc++abi.so.1", "libm.so.6",
           "libgcc_s.so.1", "libc.so.6", "ld-linux-x86-64.so.2"}

program = sys.argv[1]
dynamic = subprocess.run(["readelf", "-d", program], check=True, capture_output=True, text=True).stdout
needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
# A build with sanitizers (see the README) loads their runtimes as well, into every program.
SANITIZERS = ("libasan.so", "libubsan.so", "liblsan.so", "libtsan.so")
extra = sorted(name for name in set(needed) - ALLOWED if not name.startswith(SANITIZERS))
if "libQt6Core.so.6" not in needed or extra:
    print("%s loads %s; beyond what the decision needs: %s" % (program, needed, extra))
    sys.exit(1)
print("%s loads only %s" % (program, ", ".join(needed)))
