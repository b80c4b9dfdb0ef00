#!/usr/bin/env python3
"""Writes a deflated zip archive of the given files (by base name): the skin archive of the tests."""
import os
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for path in sys.argv[2:]:
        archive.write(path, os.path.basename(path))
