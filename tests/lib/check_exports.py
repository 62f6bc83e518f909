#!/usr/bin/env python3
"""Checks that the shipped library exports exactly its public interface.

Rule: only symbols the library itself defines count (readelf's Ndx is not UND); what it imports
from the C++ standard library, libc or the binder and log libraries is undefined there and is
left out. Every defined global or weak symbol must be on the list below, and everything on the
list must be defined, so nothing is missing and nothing extra leaks out.
"""
import subprocess
import sys

EXPECTED = {
    "submitZuboCameraProviderLORClient",
    "CameraProviderConnector::getCameraProviderConnector()",
    "CameraProviderConnectorAidl::CameraProviderConnectorAidl(KMXCallback*)",
    "CameraProviderConnectorAidl::connectZuboCameraProvider()",
    "CameraProviderConnectorAidl::cameraProviderDied()",
    "CameraProviderConnectorAidl::submitToKmx(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, std::vector<unsigned char, std::allocator<unsigned char> > const&, std::vector<int, std::allocator<int> > const&, std::vector<unsigned char, std::allocator<unsigned char> >&, std::vector<int, std::allocator<int> >&)",
    "CameraProviderConnectorAidl::setCallbackToKmx(KMXCallback*)",
    "CameraProviderConnectorAidl::hasSetCallback()",
    "vtable for CameraProviderConnectorAidl",
    "CameraProviderConnectorAidl::KMXCallbackAidl::KMXCallbackAidl(KMXCallback*)",
    "CameraProviderConnectorAidl::KMXCallbackAidl::onLORCallback(aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC const&, aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC*)",
    "vtable for CameraProviderConnectorAidl::KMXCallbackAidl",
}


def defined_symbols(library):
    out = subprocess.run(["readelf", "--dyn-syms", "--wide", library], check=True,
                         capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        bind, ndx, name = fields[4], fields[6], fields[7]
        if ndx == "UND" or bind not in ("GLOBAL", "WEAK"):
            continue
        names.append(name.split("@")[0])
    demangled = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                               capture_output=True, text=True).stdout.split("\n")
    return {d for d in demangled if d}


def main():
    actual = defined_symbols(sys.argv[1])
    missing = sorted(EXPECTED - actual)
    extra = sorted(actual - EXPECTED)
    for name in missing:
        print("missing export:", name)
    for name in extra:
        print("unexpected export:", name)
    if missing or extra:
        return 1
    print("exports as expected:")
    for name in sorted(actual):
        print("  " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
