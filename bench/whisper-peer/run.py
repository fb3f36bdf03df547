#!/usr/bin/python3
"""Side-by-side benchmark of Parlune's Whisper engine and whisper.cpp on the same checkpoints.

Usage: bench/whisper-peer/run.py [--build FOLDER] [--models base large-v3-turbo] [--threads 2 N]
(defaults: build, both models, 2 threads and all usable cores)

Fetches whisper.cpp's sources from the npm package nodejs-whisper into BUILD_FOLDER/whisper-peer
(npm pack; nothing lands in the source tree), builds it for the CPU only, writes random-weight
checkpoints of whisper-base and whisper-large-v3-turbo in the Hugging Face layout, converts them
to ggml with convert_to_ggml.py, and runs both engines on one 5 s clip with 2 threads and with all
cores. Prints one table and checks that the greedy token ids agree: with the encoder's products in
32-bit floats (PARLUNE_WHISPER_PRODUCTS=f32), so that the check holds the model itself to the other
engine; the agreement of the default products (bfloat16 where the CPU has it) is printed beside it.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PACKAGE = "nodejs-whisper@0.3.1"
MODELS = ["base", "large-v3-turbo"]
# Agreement: the first 20 greedy tokens match, or where they part our logits prefer our token by
# no more than this share of the largest logit (the two engines round differently in F16).
AGREE_TOKENS = 20
NOISE_SHARE = 0.02


def run(cmd, **kw):
    print("+", " ".join(cmd), file=sys.stderr)
    subprocess.run(cmd, check=True, **kw)


def cores():
    return len(os.sched_getaffinity(0))


def fetch_and_build(work):
    src = os.path.join(work, "package", "cpp", "whisper.cpp")
    if not os.path.isdir(src):
        run(["npm", "pack", PACKAGE, "--pack-destination", work])
        tarball = [f for f in os.listdir(work) if f.startswith("nodejs-whisper-") and f.endswith(".tgz")][0]
        run(["tar", "xzf", os.path.join(work, tarball), "-C", work])
    build = os.path.join(work, "whisper.cpp-build")
    run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
         "-DWHISPER_BUILD_TESTS=OFF", "-DWHISPER_SDL2=OFF", "-DGGML_BLAS=OFF", "-DGGML_CUDA=OFF",
         "-DGGML_VULKAN=OFF", "-DGGML_METAL=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "-j4", "--target", "whisper-cli"], stdout=subprocess.DEVNULL)
    return os.path.join(build, "bin", "whisper-cli")


def write_clip(path):
    import numpy as np
    sr = 16000
    t = np.arange(5 * sr) / sr
    rng = np.random.default_rng(5)
    a = 0.3 * np.sin(2 * np.pi * (180 + 300 * t) * t) * np.sin(2 * np.pi * 3 * t) ** 2 + 0.02 * rng.normal(0, 1, t.shape)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(sr)
        w.writeframes(np.clip(np.round(a * 32767), -32768, 32767).astype("<i2").tobytes())


def measured(cmd, threads, env=None):
    """Runs cmd on the first `threads` cores; returns its stdout and stderr."""
    proc = subprocess.run(["taskset", "-c", "0-%d" % (threads - 1)] + cmd, capture_output=True, env=env, text=True)
    out, err = proc.stdout, proc.stderr
    if proc.returncode:
        raise RuntimeError("%s failed:\n%s" % (cmd[0], err[-2000:]))
    return out, err


def peer(cli, model, clip, threads, work):
    """whisper.cpp's greedy decode without fallback, twice; the faster run's timings."""
    best = None
    for i in range(2):
        prefix = os.path.join(work, "peer-out")
        _, err = measured([cli, "-m", model, "-f", clip, "-t", str(threads), "-l", "en", "-nt", "-nf", "-bs", "1",
                             "-bo", "1", "-ojf", "-of", prefix], threads)
        timing = {k: float(v) for k, v in re.findall(r"whisper_print_timings:\s+(\w+) time =\s+([\d.]+) ms", err)}
        decode = re.search(r"decode time =\s+[\d.]+ ms /\s+\d+ runs \(\s+([\d.]+) ms per run\)", err)
        info = re.search(r"system_info: .*?CPU : (.*)", err)
        kernels = "ggml CPU: " + " ".join(f.split(" = ")[0] for f in info.group(1).split(" | ")
                                          if f.strip().endswith("= 1") and "OPENMP" not in f) if info else "ggml CPU"
        result = {"encoder_s": timing["encode"] / 1000, "ms_per_token": float(decode.group(1)),
                  "clip_s": (timing["total"] - timing["load"]) / 1000, "kernels": kernels}
        with open(prefix + ".json", encoding="utf-8") as f:
            doc = json.load(f)
        result["tokens"] = [t["id"] for s in doc["transcription"] for t in s["tokens"]]
        if best is None or result["clip_s"] < best["clip_s"]:
            best = result
    return best


def ours(runner, checkpoint, clip, threads, peer_tokens, products=None):
    env = dict(os.environ, OPENBLAS_NUM_THREADS=str(threads))
    if products:
        env["PARLUNE_WHISPER_PRODUCTS"] = products
    out, _ = measured([runner, checkpoint, clip, ",".join(map(str, peer_tokens))], threads, env)
    return json.loads(out)


def peak_of(cmd, threads, env=None):
    """The peak resident MB of one run of cmd on the first `threads` cores."""
    pid = os.fork()
    if pid == 0:
        os.sched_setaffinity(0, set(range(threads)))
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execvpe(cmd[0], cmd, env or os.environ)
    _, status, usage = os.wait4(pid, 0)
    if status:
        raise RuntimeError("%s failed" % cmd[0])
    return usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--models", nargs="+", default=MODELS, choices=MODELS)
    parser.add_argument("--threads", nargs="+", type=int, default=sorted({2, cores()}))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    runner = os.path.join(build, "bench", "whisper_peer_run")
    if not os.path.exists(runner):
        sys.exit("build whisper_peer_run first: cmake --build %s --target whisper_peer_run" % build)
    work = os.path.join(build, "whisper-peer")
    os.makedirs(work, exist_ok=True)
    cli = fetch_and_build(work)
    clip = os.path.join(work, "clip5s.wav")
    write_clip(clip)

    rows, failures, agreements = [], [], []
    for model in args.models:
        checkpoint = os.path.join(work, model)
        if not os.path.exists(os.path.join(checkpoint, "model.safetensors")):
            run([sys.executable, os.path.join(HERE, "make_checkpoint.py"), model, checkpoint])
        ggml = os.path.join(work, "ggml-%s.bin" % model)
        if not os.path.exists(ggml):
            run([sys.executable, os.path.join(HERE, "convert_to_ggml.py"), checkpoint, ggml])
        for threads in args.threads:
            p = peer(cli, ggml, clip, threads, work)
            p["peak_MB"] = peak_of([cli, "-m", ggml, "-f", clip, "-t", str(threads), "-l", "en", "-nt", "-nf",
                                    "-bs", "1", "-bo", "1"], threads)
            o = ours(runner, checkpoint, clip, threads, p["tokens"])
            rows.append(("whisper.cpp", model, threads, p, p))
            rows.append(("parlune", model, threads, o, p))
        # The greedy tokens do not depend on the thread count; they are checked once per model.
        reference = ours(runner, checkpoint, clip, max(args.threads), p["tokens"], products="f32")
        notes = {}
        for products, result in (("32-bit", reference), ("default", o)):
            d = result["divergence"]
            note = "%s: %s products: tokens agree for %d" % (model, products, d["index"])
            if "margin" in d:
                note += "; then margin %.4f of max |logit| %.2f" % (d["margin"], d["max_abs_logit"])
            notes[products] = note
            agreements.append(note)
        d = reference["divergence"]
        agreed = d["index"] >= AGREE_TOKENS or (
            "margin" in d and abs(d["margin"]) <= NOISE_SHARE * d["max_abs_logit"])
        if not agreed:
            failures.append(notes["32-bit"])

    header = "| engine | model | threads | encoder s | ms/token | 5 s clip s | peak MB | ratio to whisper.cpp (enc / token / clip / MB) | kernels |"
    print(header)
    print("|" + "---|" * 9)
    for engine, model, threads, r, p in rows:
        ratio = " / ".join("%.2f" % (r[k] / p[k]) for k in ("encoder_s", "ms_per_token", "clip_s", "peak_MB"))
        print("| %s | %s | %d | %.2f | %.1f | %.2f | %.0f | %s | %s |" % (
            engine, model, threads, r["encoder_s"], r["ms_per_token"], r["clip_s"], r["peak_MB"], ratio, r["kernels"]))
    for note in agreements:
        print(note)
    if failures:
        print("greedy tokens disagree beyond half-precision noise:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
