"""axe-core, pinned, for the accessibility tests: fetched once from the npm registry into the build
folder and checked against the registry's published integrity (no npm needed)."""

import base64
import hashlib
import io
import os
import subprocess
import tarfile

BINARY = os.environ.get("VESK_BINARY", "")

VERSION = "4.14.1"
URL = f"https://registry.npmjs.org/axe-core/-/axe-core-{VERSION}.tgz"
# npm view axe-core@4.14.1 dist.integrity
INTEGRITY = "sha512-FHfa+lmNjQZfJz1q8wKqIDwC6DExcHt/pkjNQb09a3NPjCKg2rhu5qb2S4r76ASyFNNtuFooJpZe37OgudVGtQ=="


def integrity_of(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


def fetch(folder):
    """Downloads the tarball into folder once. Run outside the tests' namespace (make test does),
    where names resolve: inside it only the test servers answer."""
    tarball = os.path.join(folder, f"axe-core-{VERSION}.tgz")
    if not os.path.exists(tarball):
        os.makedirs(folder, exist_ok=True)
        partial = f"{tarball}.{os.getpid()}"
        subprocess.run(["curl", "-fsSL", "--retry", "3", "--max-time", "120", "-o", partial, URL], check=True)
        os.replace(partial, tarball)
    return tarball


def source():
    """The text of axe.min.js, checked against the pinned integrity every time."""
    tarball = os.path.join(os.path.dirname(os.path.abspath(BINARY)), "e2e-tools", f"axe-core-{VERSION}.tgz")
    if not os.path.exists(tarball):
        raise AssertionError(f"{tarball} is missing: make test fetches it "
                             "(or: python3 tests/e2e/axe.py BUILD_DIR)")
    with open(tarball, "rb") as file:
        data = file.read()
    if integrity_of(data) != INTEGRITY:
        os.remove(tarball)
        raise AssertionError(f"{tarball} does not match the pinned integrity of axe-core {VERSION}")
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
        return archive.extractfile("package/axe.min.js").read().decode()


if __name__ == "__main__":
    import sys
    fetch(os.path.join(sys.argv[1], "e2e-tools"))
