#!/usr/bin/env python3
"""Writes the sounds shipped in resources/seed: the default alarm and the About box's gong and sighs.

They are synthesised here so that every byte of them is our own. Run once after changing them:
    python3 scripts/make-sounds.py
"""
import math
import random
import struct
import wave
from pathlib import Path

RATE = 16000
SEED = Path(__file__).resolve().parent.parent / "resources" / "seed"


def write(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    with wave.open(str(SEED / name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(s / peak * 0.8 * 32767)) for s in samples))


def pluck(freq, seconds):
    n = int(RATE * seconds)
    return [math.exp(-4.0 * i / RATE) * (math.sin(2 * math.pi * freq * i / RATE)
            + 0.4 * math.sin(4 * math.pi * freq * i / RATE)) for i in range(n)]


def harp_tune():
    out = [0.0] * int(RATE * 1.8)
    for k, freq in enumerate([523.25, 659.25, 783.99, 1046.5]):
        start = int(k * 0.22 * RATE)
        for i, s in enumerate(pluck(freq, 1.8 - k * 0.22)):
            if start + i < len(out):
                out[start + i] += s
    return out


def gong():
    partials = [(110, 1.0), (164, 0.7), (231, 0.5), (298, 0.35), (417, 0.2)]
    n = int(RATE * 1.4)
    return [sum(a * math.sin(2 * math.pi * f * i / RATE) for f, a in partials)
            * math.exp(-3.0 * i / RATE) * min(1.0, i / 80) for i in range(n)]


def sigh(seconds, low):
    rng = random.Random(7)
    n = int(RATE * seconds)
    out, phase, noise = [], 0.0, 0.0
    for i in range(n):
        t = i / n
        freq = 420 - (420 - low) * t
        phase += 2 * math.pi * freq / RATE
        noise = 0.9 * noise + 0.1 * rng.uniform(-1, 1)
        envelope = math.sin(math.pi * t) ** 1.5
        out.append(envelope * (0.6 * math.sin(phase) + 0.5 * noise))
    return out


write("harptune.wav", harp_tune())
write("sp1.v", gong())
write("sp2.v", sigh(0.9, 260))
write("sp3.v", sigh(1.4, 180))
