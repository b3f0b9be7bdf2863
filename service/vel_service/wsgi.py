"""Entry point for WSGI servers such as gunicorn:

    VEL_SERVICE_CONTENT=/srv/content gunicorn --preload -w 4 -b 0.0.0.0:8080 vel_service.wsgi:application

VEL_SERVICE_DOWNLOADS names the installer folder when it is not the one the
content gives; VEL_SERVICE_REQUEST_LOG a file for the request log (default:
standard error); VEL_SERVICE_ANSWER_KEY the answer key (PEM private key) that
signs every answer (none: answers unsigned). A content folder with mistakes stops the start with one
line per mistake.
"""

import os
import sys

from .app import create_app
from .content import ContentError

try:
    application = create_app(os.environ.get("VEL_SERVICE_CONTENT", "content"),
                             os.environ.get("VEL_SERVICE_DOWNLOADS") or None,
                             os.environ.get("VEL_SERVICE_REQUEST_LOG") or None,
                             os.environ.get("VEL_SERVICE_ANSWER_KEY") or None)
except ContentError as error:
    sys.stderr.write(f"content error:\n{error}\n")
    sys.stderr.flush()
    # gunicorn stops instead of restarting the worker on exit code 3.
    os._exit(3)
