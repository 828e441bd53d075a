// A short spoken-reply stand-in: a mono 16-bit WAV tone whose length follows
// the text (one beat per word, at most eight seconds). Deterministic.

const RATE = 16000;

export function wav(text: string, hz: number): Buffer {
  const words = Math.max(1, Math.min(32, text.trim().split(/\s+/).length));
  const beat = Math.floor(RATE * 0.25);
  const samples = words * beat;
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write("RIFF", 0, "ascii");
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write("WAVE", 8, "ascii");
  buf.write("fmt ", 12, "ascii");
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20); // PCM
  buf.writeUInt16LE(1, 22); // mono
  buf.writeUInt32LE(RATE, 24);
  buf.writeUInt32LE(RATE * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write("data", 36, "ascii");
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) {
    const inBeat = i % beat;
    // Each beat sounds for 80% of its length with a short fade in and out.
    const on = inBeat < beat * 0.8;
    const edge = Math.min(inBeat, beat * 0.8 - inBeat, 400) / 400;
    const amp = on ? 0.3 * Math.max(0, edge) : 0;
    buf.writeInt16LE(Math.round(amp * 32767 * Math.sin((2 * Math.PI * hz * i) / RATE)), 44 + i * 2);
  }
  return buf;
}
