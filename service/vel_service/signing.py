"""Signing installers with the publisher's key, and answers with the answer key.

The library checks an RSA signature (PKCS#1 v1.5) over the SHA-1 digest of
the installer, given as Base64 without "=" padding and without line breaks
(its decoder takes "=" as an ordinary character). The signing command is a
setting: any program that prints such a signature for a key and a file will
do. The default uses the openssl command line. Commands run without a shell;
"|" between words joins programs into a pipeline.

Placeholders in the command: {key}, {file} and {digest} ("sha1", or
"sha256" for the optional second signature).
"""

import base64
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import tempfile

DEFAULT_SIGN_COMMAND = "openssl dgst -{digest} -sign {key} -binary {file} | openssl base64 -A"
SIGNATURE_TEXT_RE = re.compile(r"^[A-Za-z0-9+/]+$")


class SigningError(Exception):
    pass


def _pipeline(template, key, file, digest):
    words = shlex.split(template)
    stages, current = [], []
    for word in words:
        if word == "|":
            stages.append(current)
            current = []
        else:
            current.append(word.replace("{key}", key).replace("{file}", file).replace("{digest}", digest))
    stages.append(current)
    if any(not stage for stage in stages):
        raise SigningError(f"the signing command is incomplete: {template}")
    return stages


def sign_file(path, key, digest="sha1", command=None):
    """The signature text of a file, as the library reads it."""
    template = command or DEFAULT_SIGN_COMMAND
    stages = _pipeline(template, key, path, digest)
    processes = []
    previous = None
    try:
        for stage in stages:
            process = subprocess.Popen(stage, stdin=previous, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if previous is not None:
                previous.close()
            previous = process.stdout
            processes.append(process)
        output = processes[-1].stdout.read()
        errors = []
        for process in processes:
            process.wait()
            errors.append(process.stderr.read().decode("utf-8", "replace").strip())
            process.stderr.close()
        processes[-1].stdout.close()
    except OSError as e:
        raise SigningError(f"cannot run the signing command ({stages[len(processes)][0]}): {e.strerror}")
    for process, stage, error in zip(processes, stages, errors):
        if process.returncode != 0:
            raise SigningError(f"the signing command failed ({stage[0]} exit code {process.returncode})"
                               + (f": {error.splitlines()[-1]}" if error else ""))
    try:
        text = output.decode("ascii")
    except UnicodeDecodeError:
        raise SigningError("the signing command printed something other than Base64 text")
    # Line breaks and padding would both change what the library decodes.
    text = "".join(text.split()).rstrip("=")
    if not SIGNATURE_TEXT_RE.match(text):
        raise SigningError("the signing command printed something other than Base64 text")
    return text


def add_installer(source, downloads, key, name=None, command=None, with_sha256=True):
    """Copies an installer into the downloads folder, signs the copy and
    writes NAME.sig beside it. Returns (path of the .sig file, its fields)."""
    name = name or os.path.basename(source)
    os.makedirs(downloads, exist_ok=True)
    target = os.path.join(downloads, name)
    if os.path.abspath(source) != os.path.abspath(target):
        fd, temporary = tempfile.mkstemp(dir=downloads, prefix=".incoming-")
        os.close(fd)
        try:
            shutil.copyfile(source, temporary)
            os.chmod(temporary, 0o644)
            os.replace(temporary, target)
        except BaseException:
            os.unlink(temporary)
            raise
    digest = hashlib.sha256()
    size = 0
    with open(target, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
            size += len(chunk)
    fields = {"signature": sign_file(target, key, "sha1", command)}
    template = command or DEFAULT_SIGN_COMMAND
    if with_sha256 and "{digest}" in template:
        fields["signature-sha256"] = sign_file(target, key, "sha256", command)
    fields["size"] = str(size)
    fields["sha256"] = digest.hexdigest()
    sig_path = target + ".sig"
    fd, temporary = tempfile.mkstemp(dir=downloads, prefix=".incoming-")
    with os.fdopen(fd, "w") as f:
        f.write("# written by: publish.sh add-installer; sign again when the installer changes\n")
        for k, v in fields.items():
            f.write(f"{k}: {v}\n")
    os.chmod(temporary, 0o644)
    os.replace(temporary, sig_path)
    return sig_path, fields


def _generate_private_key(path, bits=2048):
    """A fresh RSA private key in PEM, readable by its owner only; never
    over an existing file."""
    if os.path.exists(path):
        raise SigningError(f"{path} exists: a key is never overwritten")
    old_mask = os.umask(0o077)
    try:
        subprocess.run(["openssl", "genrsa", "-out", path, str(bits)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError) as e:
        raise SigningError(f"cannot make a key in {path}: {e}")
    finally:
        os.umask(old_mask)


def public_key_text(private):
    """The public key in the form the library builds in: Base64 without
    padding of the DER RSAPublicKey (360 characters for 2048 bits)."""
    run = subprocess.run(["openssl", "rsa", "-in", private, "-RSAPublicKey_out", "-outform", "DER"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0 or not run.stdout:
        raise SigningError(f"cannot read the private key {private}")
    return base64.b64encode(run.stdout).decode("ascii").rstrip("=")


def make_key_pair(folder):
    """A fresh 2048-bit key pair: the private key in PEM (readable by the
    owner only) and the public key in the form the library builds in."""
    os.makedirs(folder, exist_ok=True)
    private = os.path.join(folder, "publisher_private.pem")
    public = os.path.join(folder, "publisher_public.txt")
    if os.path.exists(private):
        os.unlink(private)
    _generate_private_key(private)
    with open(public, "w") as f:
        f.write(public_key_text(private) + "\n")
    return private, public


def make_answer_key(path, bits=2048):
    """The answer key: a pair apart from the installer key, the private key
    at path (PEM, owner only). Returns the public key text."""
    if bits < 2048:
        raise SigningError("an answer key has 2048 bits or more")
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    _generate_private_key(path, bits)
    return public_key_text(path)


SIGNATURE_MARK = b"<!--signature:"


class AnswerSigner:
    """Signs the answers the library reads with the answer key: RSA PKCS#1
    v1.5 over SHA-256 of every byte of the answer, appended as a final XML
    comment of unpadded Base64, so that caches keep it with the bytes."""

    def __init__(self, key_path):
        self.key_path = key_path
        if not os.path.isfile(key_path):
            raise SigningError(f"answer key {key_path}: no such file")
        # A key that cannot sign stops the start, not the first answer.
        self.public_text = public_key_text(key_path)
        self.sign(b"")

    def sign(self, data):
        try:
            run = subprocess.run(["openssl", "dgst", "-sha256", "-sign", self.key_path, "-binary"],
                                 input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as e:
            raise SigningError(f"cannot run openssl: {e.strerror}")
        if run.returncode != 0 or not run.stdout:
            error = run.stderr.decode("utf-8", "replace").strip()
            raise SigningError(f"cannot sign with the answer key {self.key_path}"
                               + (f": {error.splitlines()[-1]}" if error else ""))
        return base64.b64encode(run.stdout).decode("ascii").rstrip("=")

    def seal(self, body):
        """The answer with its signature after it."""
        return body + SIGNATURE_MARK + self.sign(body).encode("ascii") + b"-->\n"
