#!/usr/bin/python3
"""Screens like the ones people keep, for the batch benchmarks: on each one
a share of the bitmap is drawn (from a few bytes to noise all over) under a
handful of attributes.

batch_screens.py DIR COUNT   writes DIR/s00000.scr ...
"""
import os
import random
import sys

out, count = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
rng = random.Random(10)
for n in range(count):
    density = rng.random()
    bitmap = bytes(rng.randrange(256) if rng.random() < density else 0 for _ in range(6144))
    colours = [rng.randrange(256) for _ in range(rng.randrange(1, 9))]
    attrs = bytes(colours[(i // rng.choice((1, 32, 96))) % len(colours)] for i in range(768))
    with open(os.path.join(out, "s%05d.scr" % n), "wb") as f:
        f.write(bitmap + attrs)
