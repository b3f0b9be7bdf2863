"""The reference nginx configuration (nginx.conf beside this file) made
ready for a run on this machine, as the tests and the benchmark use it:
every line marked SITE gets a local value, and pid, logs, temporary files
and the cache go into one scratch folder.

    python3 local_tier.py --listen 127.0.0.1:PORT --service 127.0.0.1:PORT \\
        --media FOLDER --downloads FOLDER --scratch FOLDER > nginx.conf
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "nginx.conf")


def render(listen, service, media, downloads, scratch, user=None):
    text = open(REFERENCE).read()
    replacements = [
        ("pid /run/nginx-vel.pid;", f"pid {scratch}/nginx.pid;"),
        ("/var/log/nginx/", f"{scratch}/"),
        ("/var/cache/nginx/", f"{scratch}/"),
        ("server 127.0.0.1:8000 ", f"server {service} "),
        ("listen 80;", f"listen {listen};"),
        ("alias /srv/vel/content/media/;", f"alias {media.rstrip('/')}/;"),
        ("alias /srv/vel/downloads/;", f"alias {downloads.rstrip('/')}/;"),
    ]
    if user is not None:
        replacements.append(("user www-data;", f"user {user};"))
    for old, new in replacements:
        if old not in text:
            raise ValueError(f"the reference configuration no longer holds {old!r}")
        text = text.replace(old, new)
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("listen", "service", "media", "downloads", "scratch"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--user")
    args = parser.parse_args(argv)
    sys.stdout.write(render(args.listen, args.service, os.path.abspath(args.media),
                            os.path.abspath(args.downloads), os.path.abspath(args.scratch), args.user))
    return 0


if __name__ == "__main__":
    sys.exit(main())
