#!/usr/bin/env python3
"""Writes a ZIP archive with Python's zipfile whose local records lie in the reverse of its
directory's order; a name may come more than once.

Usage: write_reversed_zip.py ARCHIVE NAME=FILE...   (the entries in directory order, stored)
"""

import sys
import warnings
import zipfile

archive, *members = sys.argv[1:]
with warnings.catch_warnings():
    warnings.simplefilter("ignore")  # zipfile warns of a name given twice, which is meant here
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for member in reversed(members):
            name, path = member.split("=", 1)
            z.write(path, name)
        z.filelist.reverse()  # the directory is written from this list when the archive closes
