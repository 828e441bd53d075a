// The shell's speech recogniser (GStreamer + pocketsphinx) on WAV files
// made with espeak-ng, through build/bin/speech_probe: the real engine and
// bridge, the WAV played in real time in place of the microphone.
//
//   node bench/calls/speech.mjs [--rounds N]
//
// - end of word to final result: a spoken "yes" between 1.5 s of silence;
//   the time from the last loud sample of the word to its final result,
//   median over the rounds;
// - CPU while listening to silence: a continuous recognition of 12 s of a
//   quiet room (faint noise), from its start event to its end (the
//   no-speech interval), as a share of one core.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { median } from "../lib/driver.mjs";

const { values: opt } = parseArgs({ options: { rounds: { type: "string", default: "10" } } });
const here = path.dirname(fileURLToPath(import.meta.url));
const probe = path.resolve(here, "../../build/bin/speech_probe");
if (!fs.existsSync(probe)) throw new Error(`no ${probe}: build first (scripts/build.sh)`);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "bench-speech-"));

// A mono 16-bit WAV: its rate and samples.
function readWav(file) {
  const b = fs.readFileSync(file);
  let at = 12, rate = 0, data = null;
  while (at + 8 <= b.length) {
    const id = b.toString("ascii", at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === "fmt ") rate = b.readUInt32LE(at + 12);
    if (id === "data") data = b.subarray(at + 8, Math.min(b.length, at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return { rate, samples: new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length)) };
}
function writeWav(file, rate, samples) {
  const head = Buffer.alloc(44);
  head.write("RIFF", 0, "ascii");
  head.writeUInt32LE(36 + samples.length * 2, 4);
  head.write("WAVEfmt ", 8, "ascii");
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36, "ascii");
  head.writeUInt32LE(samples.length * 2, 40);
  fs.writeFileSync(file, Buffer.concat([head, Buffer.from(samples.buffer)]));
}

// "yes" between 1.5 s of silence, and where the word ends (ms).
execFileSync("espeak-ng", ["-s", "160", "-w", path.join(work, "said.wav"), "yes"]);
const said = readWav(path.join(work, "said.wav"));
const pad = Math.round(said.rate * 1.5);
let last = 0;
said.samples.forEach((v, i) => { if (Math.abs(v) > 500) last = i; });
const word = new Int16Array(pad * 2 + said.samples.length);
word.set(said.samples, pad);
writeWav(path.join(work, "yes.wav"), said.rate, word);
const wordEndMs = ((pad + last + 1) / said.rate) * 1000;
// A quiet room rather than digital zeros: noise at about -60 dBFS.
let seed = 1;
const noise = new Int16Array(said.rate * 12).map(() => {
  seed = (seed * 1103515245 + 12345) % 2 ** 31;
  return (seed / 2 ** 31) * 64 - 32;
});
writeWav(path.join(work, "silence.wav"), said.rate, noise);

function run(file, args) {
  const out = spawnSync(probe, [file, ...args], { encoding: "utf8", timeout: 60_000 });
  return out.stdout.trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

const latencies = [], heard = [];
for (let i = 0; i < Number(opt.rounds); i++) {
  const events = run(path.join(work, "yes.wav"), []);
  const start = events.find((e) => e.type === "start");
  const final = events.find((e) => e.type === "result" && e.final);
  if (!start || !final) throw new Error(`round ${i}: no final result: ${JSON.stringify(events)}`);
  latencies.push(final.ms - start.ms - wordEndMs);
  heard.push(final.transcript);
}
const cpu = [];
for (let i = 0; i < 3; i++) {
  const events = run(path.join(work, "silence.wav"), ["--continuous"]);
  const start = events.find((e) => e.type === "start"), end = events.find((e) => e.type === "end");
  const error = events.find((e) => e.type === "error");
  if (!start || !end || error?.error !== "no-speech") throw new Error(`silence: ${JSON.stringify(events)}`);
  cpu.push((100 * (end.cpuMs - start.cpuMs)) / (end.ms - start.ms));
}
fs.rmSync(work, { recursive: true, force: true });

const rows = [
  ["end of word to final result", median(latencies), 1000, "ms"],
  ["CPU while listening to silence (one core)", median(cpu), 10, "%"],
];
console.log(`calls, speech: medians of ${opt.rounds} runs of a spoken "yes" (heard: ${[...new Set(heard)].join(", ")}) and of 3 runs of silence`);
console.log(`${"".padEnd(44)}${"median".padStart(10)}${"target".padStart(10)}${"ratio".padStart(8)}`);
for (const [name, value, target, unit] of rows) {
  console.log(`${name.padEnd(44)}${`${value.toFixed(unit === "%" ? 1 : 0)} ${unit}`.padStart(10)}${`${target} ${unit}`.padStart(10)}${(value / target).toFixed(2).padStart(8)}`);
}
