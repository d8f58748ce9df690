"""Anchor of graph_read_ms: pandas.read_csv of a combined log, timed around the call alone.

Usage: pandas_read.py <file> <decimal separator>. Prints "<ms> <rows> <columns>".
"""
import sys
import time

import pandas

path, decimal = sys.argv[1], sys.argv[2]
t0 = time.perf_counter()
frame = pandas.read_csv(path, sep="\t", decimal=decimal, encoding="latin-1")
ms = (time.perf_counter() - t0) * 1000.0
print(f"{ms:.3f} {frame.shape[0]} {frame.shape[1]}")
