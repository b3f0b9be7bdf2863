"""Publishing helpers:

    publish.sh keygen FOLDER
        a throwaway key pair for trials and tests (a real publisher keeps
        its key where only the signing step can read it);
    publish.sh add-installer --key KEY --downloads FOLDER FILE [--name NAME]
                             [--sign-command COMMAND] [--no-sha256]
        copies FILE into the downloads folder, signs the copy and writes
        NAME.sig beside it; an entry in updates/ names the installer;
    publish.sh answer-key PRIVATE.pem [--bits N]
        makes the answer key (the pair that signs the service's answers,
        apart from the installer key) when the file does not exist yet, and
        prints its public key text, as the library's build takes it;
    publish.sh check CONTENT [--downloads FOLDER] [--answer-key PRIVATE.pem]
        reads a content folder as the service does and lists its mistakes
        (with an answer key also what signed answers need).

The signing command can also come from VEL_SIGN_COMMAND, the key from
VEL_SIGNING_KEY.
"""

import argparse
import os
import sys

from .content import ContentError, load_content
from .signing import AnswerSigner, SigningError, add_installer, make_answer_key, make_key_pair


def main(argv=None):
    parser = argparse.ArgumentParser(prog="publish.sh", description="publishing helpers")
    commands = parser.add_subparsers(dest="command", required=True)
    keygen = commands.add_parser("keygen", help="make a throwaway key pair")
    keygen.add_argument("folder")
    add = commands.add_parser("add-installer", help="place and sign an installer")
    add.add_argument("file")
    add.add_argument("--key", default=os.environ.get("VEL_SIGNING_KEY"))
    add.add_argument("--downloads", required=True)
    add.add_argument("--name")
    add.add_argument("--sign-command", default=os.environ.get("VEL_SIGN_COMMAND"))
    add.add_argument("--no-sha256", action="store_true")
    answer_key = commands.add_parser("answer-key", help="make the answer key, print its public key")
    answer_key.add_argument("private")
    answer_key.add_argument("--bits", type=int, default=2048)
    check = commands.add_parser("check", help="read a content folder")
    check.add_argument("content")
    check.add_argument("--downloads")
    check.add_argument("--answer-key", default=os.environ.get("VEL_SERVICE_ANSWER_KEY") or None)
    args = parser.parse_args(argv)

    if args.command == "keygen":
        private, public = make_key_pair(args.folder)
        print(f"private key: {private}\npublic key (as the library builds it in): {public}")
        return 0
    if args.command == "answer-key":
        try:
            if os.path.exists(args.private):
                text = AnswerSigner(args.private).public_text
                made = "existing"
            else:
                text = make_answer_key(args.private, args.bits)
                made = "new"
        except SigningError as error:
            print(f"answer key: {error}", file=sys.stderr)
            return 1
        print(f"{made} answer key {args.private}; its public key text:", file=sys.stderr)
        print(text)
        return 0
    if args.command == "add-installer":
        if not args.key:
            print("no key: give --key or set VEL_SIGNING_KEY", file=sys.stderr)
            return 2
        if not os.path.isfile(args.file):
            print(f"{args.file}: no such file", file=sys.stderr)
            return 2
        try:
            sig_path, fields = add_installer(args.file, args.downloads, args.key, args.name,
                                             args.sign_command, not args.no_sha256)
        except SigningError as error:
            print(f"signing failed: {error}", file=sys.stderr)
            return 1
        name = args.name or os.path.basename(args.file)
        print(f"{name}: {fields['size']} bytes, signed; signature in {sig_path}")
        print(f'an entry in updates/ offers it with the line "installer: {name}"')
        return 0
    try:
        content = load_content(args.content, args.downloads, signed=bool(args.answer_key))
        if args.answer_key:
            AnswerSigner(args.answer_key)
    except SigningError as error:
        print(f"answer key: {error}", file=sys.stderr)
        return 1
    except ContentError as error:
        print(f"content error:\n{error}", file=sys.stderr)
        return 1
    messages = sum(len(c.messages) for c in content.channels.values())
    print(f"{content.folder}: {len(content.channels)} channels, {messages} messages, "
          f"{len(content.updates)} update entries, {len(content.media)} images, "
          f"{len(content.targets)} other targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
