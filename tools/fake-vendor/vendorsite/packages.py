"""The vendor's packages: which file names belong to which, and how they are spelled."""
import re

# (section heading, file name pattern), in the order the vendor lists them.
PACKAGES = (
    ("grandMA3 Software", "grandMA3_stick_v%s.zip"),
    ("grandMA3 onPC Software für Windows", "grandMA3_onPC_win_v%s.zip"),
    ("grandMA3 Full Package", "grandMA3_v%s_full_package.zip"),
    ("grandMA3 onPC Software für macOS", "grandMA3_onPC_mac_v%s.zip"),
    ("grandMA3 Software für viz-key und net duct", "grandMA3_viz_key_net_duct_v%s.zip"),
)
SECTION_IDS = ("software", "onpc-windows", "full-package", "onpc-macos", "viz-key")
_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+){2,3}")


def match_package(name):
    """(package index, version) when the whole name fits a package pattern, else None."""
    for index, (_, pattern) in enumerate(PACKAGES):
        prefix, suffix = pattern.split("%s")
        if len(name) <= len(prefix) + len(suffix) or not name.startswith(prefix) or not name.endswith(suffix):
            continue
        version = name[len(prefix):len(name) - len(suffix)]
        if _VERSION.fullmatch(version):
            return index, version
    return None


def package_file_name(index, version):
    return PACKAGES[index][1].replace("%s", version)
