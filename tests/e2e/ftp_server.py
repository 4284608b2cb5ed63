#!/usr/bin/python3
"""An FTP server for the upload tests that the command line of pyftpdlib cannot give.

Usage: ftp_server.py ADDRESS FOLDER [--banner TEXT] [--hold-stor FILE]

The user "shop" (password "secret") writes to FOLDER; the log is pyftpdlib's debug log.
--banner      the greeting; one longer than 75 characters goes out as two lines ("220-" and
              "220 ").
--hold-stor   a STOR is answered only once FILE exists (at most 120 s), so that a test can
              act while the register waits for the answer. "holding STOR" is logged first.
"""
import argparse
import logging
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("folder")
    parser.add_argument("--banner")
    parser.add_argument("--hold-stor")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user("shop", "secret", args.folder, perm="elradfmwMT")

    class Handler(FTPHandler):
        def ftp_STOR(self, file, mode="w"):
            if args.hold_stor:
                logging.getLogger("pyftpdlib").info("holding STOR")
                end = time.monotonic() + 120
                while not os.path.exists(args.hold_stor) and time.monotonic() < end:
                    time.sleep(0.02)
            return super().ftp_STOR(file, mode)

    Handler.authorizer = authorizer
    if args.banner:
        Handler.banner = args.banner
    config_logging(level=logging.DEBUG)
    server = FTPServer((args.address, 21), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
