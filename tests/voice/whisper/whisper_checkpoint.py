#!/usr/bin/python3
"""Writes tiny Whisper checkpoints in the Hugging Face layout, and a numpy reference.

Usage: whisper_checkpoint.py OUTPUT_FOLDER

OUTPUT_FOLDER/random    random weights (a mix of F32, F16 and BF16 tensors)
OUTPUT_FOLDER/forced    weights that make the decoder say FORCED_TEXT whatever it hears
OUTPUT_FOLDER/flat      a decoder whose logits are all equal
OUTPUT_FOLDER/nospeech  a decoder that is sure of <|nospeech|> and unsure of everything else
OUTPUT_FOLDER/confident as forced, but also sure of <|nospeech|>
OUTPUT_FOLDER/eotfirst  as forced, but first sure of end-of-text, then of the checkpoint's blank,
                        and only third of the forced text's first token
OUTPUT_FOLDER/reference.safetensors  audio, mel filters, features, encoder output and logits
OUTPUT_FOLDER/clip.wav  the reference audio as 16-bit PCM
OUTPUT_FOLDER/expected.json  tokenizer encodings, token ids and the forced text

The reference is an independent float64 implementation of the front end and the network.
"""
import json
import math
import os
import re
import struct
import sys
import wave

import numpy as np

SR = 16000
N_FFT = 400
HOP = 160
CHUNK = 30
N_SAMPLES = SR * CHUNK
N_FRAMES = N_SAMPLES // HOP
N_MELS = 80
D = 64
HEADS = 4
FFN = 128
ENC_LAYERS = 2
DEC_LAYERS = 2
MAX_TARGET = 64
FORCED_TEXT = " hello world"

CORPUS = ("hello world hello there world the quick brown fox jumps over the lazy dog "
          "caf\u00e9 na\u00efve \u6771\u4eac hello world speech whisper words spoken "
          "the the the hello hello world world speech recognition ") * 3

PAT = re.compile(r"""'s|'t|'re|'ve|'m|'ll|'d| ?[^\W\d_]+| ?\d+| ?(?:[^\s\w]|_)+|\s+(?!\S)|\s+""")


def bytes_to_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return {b: chr(c) for b, c in zip(bs, cs)}


B2U = bytes_to_unicode()


def words(text):
    return ["".join(B2U[b] for b in w.encode("utf-8")) for w in PAT.findall(text)]


def train_bpe(text, count):
    seqs = [list(w) for w in words(text)]
    merges = []
    for _ in range(count):
        pairs = {}
        for s in seqs:
            for a, b in zip(s, s[1:]):
                pairs[(a, b)] = pairs.get((a, b), 0) + 1
        if not pairs:
            break
        best = max(sorted(pairs), key=lambda p: pairs[p])
        merges.append(best)
        seqs = [merge_seq(s, best) for s in seqs]
    return merges


def merge_seq(s, pair):
    out = []
    i = 0
    while i < len(s):
        if i + 1 < len(s) and (s[i], s[i + 1]) == pair:
            out.append(s[i] + s[i + 1])
            i += 2
        else:
            out.append(s[i])
            i += 1
    return out


def encode(text, vocab, ranks):
    ids = []
    for w in words(text):
        s = list(w)
        while len(s) > 1:
            cands = [(ranks[(a, b)], (a, b)) for a, b in zip(s, s[1:]) if (a, b) in ranks]
            if not cands:
                break
            s = merge_seq(s, min(cands)[1])
        ids.extend(vocab[t] for t in s)
    return ids


def build_tokenizer():
    vocab = {}
    for b in range(256):
        vocab[B2U[b]] = len(vocab)
    merges = train_bpe(CORPUS, 60)
    for a, b in merges:
        if a + b not in vocab:
            vocab[a + b] = len(vocab)
    ranks = {m: i for i, m in enumerate(merges)}
    specials = ["<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|de|>", "<|fr|>", "<|translate|>",
                "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"]
    timestamps = ["<|%.2f|>" % (i * 0.02) for i in range(8)]
    added = []
    for name in specials + timestamps:
        added.append({"id": len(vocab) + len(added), "content": name, "single_word": False, "lstrip": False,
                      "rstrip": False, "normalized": False, "special": name in specials})
    ids = {a["content"]: a["id"] for a in added}
    tokenizer = {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": added,
        "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        "post_processor": None,
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                  "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False, "vocab": vocab,
                  "merges": ["%s %s" % m for m in merges]},
    }
    return tokenizer, vocab, ranks, ids, len(vocab) + len(added)


# ---------------------------------------------------------------- safetensors and json


def bf16_round(a):
    bits = np.asarray(a, dtype=np.float32).view(np.uint32).astype(np.uint64)
    rounded = ((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16).astype(np.uint16)
    return rounded


def write_safetensors(path, tensors, dtypes=None):
    dtypes = dtypes or {}
    header = {}
    blobs = []
    offset = 0
    for name, value in tensors.items():
        kind = dtypes.get(name, "F32")
        if kind == "F32":
            raw = np.ascontiguousarray(value, dtype="<f4").tobytes()
        elif kind == "F16":
            raw = np.ascontiguousarray(value, dtype="<f2").tobytes()
        else:
            raw = np.ascontiguousarray(bf16_round(value), dtype="<u2").tobytes()
        header[name] = {"dtype": kind, "shape": list(np.shape(value)), "data_offsets": [offset, offset + len(raw)]}
        blobs.append(raw)
        offset += len(raw)
    header["__metadata__"] = {"format": "pt"}
    text = json.dumps(header).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for raw in blobs:
            f.write(raw)


def stored_value(value, kind):
    """The value the engine will read back after storing it as `kind`."""
    if kind == "F16":
        return np.asarray(value, dtype=np.float16).astype(np.float64)
    if kind == "BF16":
        return (bf16_round(value).astype(np.uint32) << 16).view(np.float32).astype(np.float64)
    return np.asarray(value, dtype=np.float32).astype(np.float64)


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)


def write_layout(folder, tokenizer, ids, vocab_size, tensors, dtypes=None):
    os.makedirs(folder, exist_ok=True)
    write_json(os.path.join(folder, "tokenizer.json"), tokenizer)
    write_json(os.path.join(folder, "config.json"), {
        "architectures": ["WhisperForConditionalGeneration"], "model_type": "whisper",
        "activation_function": "gelu", "d_model": D, "encoder_layers": ENC_LAYERS, "decoder_layers": DEC_LAYERS,
        "encoder_attention_heads": HEADS, "decoder_attention_heads": HEADS, "encoder_ffn_dim": FFN,
        "decoder_ffn_dim": FFN, "num_mel_bins": N_MELS, "max_source_positions": N_FRAMES // 2,
        "max_target_positions": MAX_TARGET, "vocab_size": vocab_size, "scale_embedding": False,
        "decoder_start_token_id": ids["<|startoftranscript|>"], "eos_token_id": ids["<|endoftext|>"],
        "pad_token_id": ids["<|endoftext|>"], "bos_token_id": ids["<|endoftext|>"],
        "begin_suppress_tokens": [220, ids["<|endoftext|>"]], "suppress_tokens": [], "tie_word_embeddings": True,
    })
    write_json(os.path.join(folder, "generation_config.json"), {
        "decoder_start_token_id": ids["<|startoftranscript|>"], "eos_token_id": ids["<|endoftext|>"],
        "no_timestamps_token_id": ids["<|notimestamps|>"], "prev_sot_token_id": ids["<|startofprev|>"],
        "is_multilingual": True,
        "lang_to_id": {k: ids[k] for k in ("<|en|>", "<|de|>", "<|fr|>")},
        "task_to_id": {"translate": ids["<|translate|>"], "transcribe": ids["<|transcribe|>"]},
        "suppress_tokens": [1, 2], "begin_suppress_tokens": [220, ids["<|endoftext|>"]], "max_length": MAX_TARGET,
    })
    write_json(os.path.join(folder, "preprocessor_config.json"), {
        "feature_extractor_type": "WhisperFeatureExtractor", "feature_size": N_MELS, "hop_length": HOP,
        "n_fft": N_FFT, "sampling_rate": SR, "chunk_length": CHUNK, "n_samples": N_SAMPLES,
        "nb_max_frames": N_FRAMES, "padding_side": "right", "padding_value": 0.0, "return_attention_mask": False,
    })
    write_safetensors(os.path.join(folder, "model.safetensors"), tensors, dtypes)


# ---------------------------------------------------------------- weights


def random_weights(rng, vocab_size):
    t = {}

    def lin(name, i, o, bias=True, scale=None):
        t[name + ".weight"] = rng.normal(0, scale or 1.0 / math.sqrt(i), (o, i))
        if bias:
            t[name + ".bias"] = rng.normal(0, 0.05, (o,))

    def norm(name):
        t[name + ".weight"] = 1.0 + rng.normal(0, 0.1, (D,))
        t[name + ".bias"] = rng.normal(0, 0.1, (D,))

    def attn(name):
        lin(name + ".q_proj", D, D)
        lin(name + ".k_proj", D, D, bias=False)
        lin(name + ".v_proj", D, D)
        lin(name + ".out_proj", D, D)

    p = "model.encoder."
    t[p + "conv1.weight"] = rng.normal(0, 1.0 / math.sqrt(N_MELS * 3), (D, N_MELS, 3))
    t[p + "conv1.bias"] = rng.normal(0, 0.05, (D,))
    t[p + "conv2.weight"] = rng.normal(0, 1.0 / math.sqrt(D * 3), (D, D, 3))
    t[p + "conv2.bias"] = rng.normal(0, 0.05, (D,))
    t[p + "embed_positions.weight"] = sinusoids(N_FRAMES // 2, D)
    for i in range(ENC_LAYERS):
        q = p + "layers.%d." % i
        norm(q + "self_attn_layer_norm")
        attn(q + "self_attn")
        norm(q + "final_layer_norm")
        lin(q + "fc1", D, FFN)
        lin(q + "fc2", FFN, D)
    norm(p + "layer_norm")
    p = "model.decoder."
    t[p + "embed_tokens.weight"] = rng.normal(0, 0.5, (vocab_size, D))
    t[p + "embed_positions.weight"] = rng.normal(0, 0.1, (MAX_TARGET, D))
    for i in range(DEC_LAYERS):
        q = p + "layers.%d." % i
        norm(q + "self_attn_layer_norm")
        attn(q + "self_attn")
        norm(q + "encoder_attn_layer_norm")
        attn(q + "encoder_attn")
        norm(q + "final_layer_norm")
        lin(q + "fc1", D, FFN)
        lin(q + "fc2", FFN, D)
    norm(p + "layer_norm")
    return t


def sinusoids(length, channels):
    inc = math.log(10000) / (channels // 2 - 1)
    inv = np.exp(-inc * np.arange(channels // 2))
    scaled = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(scaled), np.cos(scaled)], axis=1)


def silent_decoder(t):
    """Makes every decoder block add nothing, so the logits depend on the embeddings alone."""
    for i in range(DEC_LAYERS):
        q = "model.decoder.layers.%d." % i
        for name in ("self_attn.out_proj", "encoder_attn.out_proj", "fc2"):
            t[q + name + ".weight"] = np.zeros_like(t[q + name + ".weight"])
            t[q + name + ".bias"] = np.zeros_like(t[q + name + ".bias"])
    t["model.decoder.layer_norm.weight"] = np.ones(D)
    t["model.decoder.layer_norm.bias"] = np.zeros(D)


def steering_weights(rng, vocab_size, plan, involved):
    """Token embeddings: each involved token owns one dimension; position p points at plan[p]."""
    t = random_weights(rng, vocab_size)
    silent_decoder(t)
    dims = {tok: i for i, tok in enumerate(sorted(involved))}
    emb = rng.normal(0, 0.02, (vocab_size, D))
    emb[:, :len(dims)] = 0.0
    for tok, i in dims.items():
        emb[tok] = 0.0
        emb[tok, i] = 2.0
    pos = np.zeros((MAX_TARGET, D))
    for p, tok in plan.items():
        pos[p, dims[tok]] = 10.0
    t["model.decoder.embed_tokens.weight"] = emb
    t["model.decoder.embed_positions.weight"] = pos
    return t


# ---------------------------------------------------------------- reference


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    f_sp = 200.0 / 3
    mels = f / f_sp
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0
    return np.where(f >= min_log_hz, min_log_mel + np.log(np.maximum(f, 1e-10) / min_log_hz) / logstep, mels)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0
    return np.where(m >= min_log_mel, min_log_hz * np.exp(logstep * (m - min_log_mel)), f_sp * m)


def mel_filters():
    fftfreqs = np.fft.rfftfreq(N_FFT, 1.0 / SR)
    mel_f = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SR / 2.0), N_MELS + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fftfreqs[None, :]
    weights = np.zeros((N_MELS, len(fftfreqs)))
    for i in range(N_MELS):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (mel_f[2:N_MELS + 2] - mel_f[:N_MELS]))[:, None]
    return weights.T  # [bins, mels], as preprocessor_config.json stores it


def log_mel(audio, filters):
    a = np.zeros(N_SAMPLES)
    a[:len(audio)] = audio
    padded = np.pad(a, N_FFT // 2, mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    idx = np.arange(N_FFT)[None, :] + HOP * np.arange(N_FRAMES)[:, None]
    power = np.abs(np.fft.rfft(padded[idx] * window, axis=1)) ** 2
    mel = filters.T @ power.T
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8.0)
    return (log + 4.0) / 4.0


ERF = np.vectorize(math.erf)


def gelu(x):
    return 0.5 * x * (1.0 + ERF(x / math.sqrt(2.0)))


def layer_norm(x, w, b):
    m = x.mean(-1, keepdims=True)
    v = ((x - m) ** 2).mean(-1, keepdims=True)
    return (x - m) / np.sqrt(v + 1e-5) * w + b


def conv1d(x, w, b, stride):
    xp = np.pad(x, ((0, 0), (1, 1)))
    t_out = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((w.shape[0], t_out))
    for k in range(3):
        out += w[:, :, k] @ xp[:, k:k + stride * (t_out - 1) + 1:stride]
    return out + b[:, None]


def mha(W, prefix, x, kv, causal_offset=None):
    q = x @ W[prefix + ".q_proj.weight"].T + W[prefix + ".q_proj.bias"]
    k = kv @ W[prefix + ".k_proj.weight"].T
    v = kv @ W[prefix + ".v_proj.weight"].T + W[prefix + ".v_proj.bias"]
    hd = D // HEADS
    out = np.zeros_like(q)
    for h in range(HEADS):
        s = slice(h * hd, (h + 1) * hd)
        scores = q[:, s] @ k[:, s].T / math.sqrt(hd)
        if causal_offset is not None:
            mask = np.arange(k.shape[0])[None, :] > (causal_offset + np.arange(q.shape[0]))[:, None]
            scores = np.where(mask, -np.inf, scores)
        scores = np.exp(scores - scores.max(-1, keepdims=True))
        scores /= scores.sum(-1, keepdims=True)
        out[:, s] = scores @ v[:, s]
    return out @ W[prefix + ".out_proj.weight"].T + W[prefix + ".out_proj.bias"]


def mlp(W, prefix, x):
    h = layer_norm(x, W[prefix + "final_layer_norm.weight"], W[prefix + "final_layer_norm.bias"])
    h = gelu(h @ W[prefix + "fc1.weight"].T + W[prefix + "fc1.bias"])
    return h @ W[prefix + "fc2.weight"].T + W[prefix + "fc2.bias"]


def encoder(W, feats):
    p = "model.encoder."
    x = gelu(conv1d(feats, W[p + "conv1.weight"], W[p + "conv1.bias"], 1))
    x = gelu(conv1d(x, W[p + "conv2.weight"], W[p + "conv2.bias"], 2)).T
    x = x + W[p + "embed_positions.weight"][:x.shape[0]]
    for i in range(ENC_LAYERS):
        q = p + "layers.%d." % i
        h = layer_norm(x, W[q + "self_attn_layer_norm.weight"], W[q + "self_attn_layer_norm.bias"])
        x = x + mha(W, q + "self_attn", h, h)
        x = x + mlp(W, q, x)
    return layer_norm(x, W[p + "layer_norm.weight"], W[p + "layer_norm.bias"])


def decoder(W, tokens, enc):
    p = "model.decoder."
    x = W[p + "embed_tokens.weight"][tokens] + W[p + "embed_positions.weight"][:len(tokens)]
    for i in range(DEC_LAYERS):
        q = p + "layers.%d." % i
        h = layer_norm(x, W[q + "self_attn_layer_norm.weight"], W[q + "self_attn_layer_norm.bias"])
        x = x + mha(W, q + "self_attn", h, h, causal_offset=0)
        h = layer_norm(x, W[q + "encoder_attn_layer_norm.weight"], W[q + "encoder_attn_layer_norm.bias"])
        x = x + mha(W, q + "encoder_attn", h, enc)
        x = x + mlp(W, q, x)
    x = layer_norm(x, W[p + "layer_norm.weight"], W[p + "layer_norm.bias"])
    return x @ W[p + "embed_tokens.weight"].T


# ---------------------------------------------------------------- main


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(1234)
    tokenizer, vocab, ranks, ids, vocab_size = build_tokenizer()
    sot, en, de = ids["<|startoftranscript|>"], ids["<|en|>"], ids["<|de|>"]
    transcribe, notimestamps, eot = ids["<|transcribe|>"], ids["<|notimestamps|>"], ids["<|endoftext|>"]
    nospeech = ids["<|nospeech|>"]

    # Random checkpoint: weights in mixed storage types; the reference uses what is stored.
    weights = random_weights(rng, vocab_size)
    dtypes = {}
    for name in weights:
        if name.endswith("embed_positions.weight") and "encoder" in name:
            dtypes[name] = "BF16"
        elif name.endswith(".weight") and "layer_norm" not in name and "conv1" not in name:
            dtypes[name] = "F16"
    write_layout(os.path.join(out, "random"), tokenizer, ids, vocab_size, weights, dtypes)
    W = {k: stored_value(v, dtypes.get(k, "F32")) for k, v in weights.items()}

    t = np.arange(int(SR * 3.2)) / SR
    audio = 0.3 * np.sin(2 * np.pi * (220 + 400 * t) * t) + 0.05 * rng.normal(0, 1, t.shape)
    audio[SR:SR + 4000] *= 0.1
    pcm = np.clip(np.round(audio * 32767), -32768, 32767).astype("<i2")
    with wave.open(os.path.join(out, "clip.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(pcm.tobytes())
    audio = pcm.astype(np.float64) / 32768.0

    filters = mel_filters()
    feats = log_mel(audio, filters)
    enc = encoder(W, feats)
    tokens = [sot, en, transcribe, notimestamps] + encode(" hello", vocab, ranks)
    logits = decoder(W, np.array(tokens), enc)
    write_safetensors(os.path.join(out, "reference.safetensors"), {
        "audio": audio, "mel_filters": filters, "features": feats, "encoder_output": enc,
        "decoder_tokens": np.array(tokens, dtype=np.float64), "logits": logits,
    })

    # Forced checkpoint: position 0 points at <|de|> (for detection), then the forced text.
    forced = encode(FORCED_TEXT, vocab, ranks)
    plan = {0: de}
    for i, tok in enumerate(forced + [eot]):
        plan[3 + i] = tok
    involved = {sot, en, de, transcribe, notimestamps, eot, nospeech, *forced}
    write_layout(os.path.join(out, "forced"), tokenizer, ids, vocab_size,
                 steering_weights(rng, vocab_size, plan, involved))

    flat = random_weights(rng, vocab_size)
    flat["model.decoder.layer_norm.weight"] = np.zeros(D)
    flat["model.decoder.layer_norm.bias"] = np.zeros(D)
    write_layout(os.path.join(out, "flat"), tokenizer, ids, vocab_size, flat)

    write_layout(os.path.join(out, "nospeech"), tokenizer, ids, vocab_size,
                 steering_weights(rng, vocab_size, {0: nospeech}, involved))

    # Sure of <|nospeech|> at the start, yet confident of its words: the words are kept.
    write_layout(os.path.join(out, "confident"), tokenizer, ids, vocab_size,
                 steering_weights(rng, vocab_size, {**plan, 0: nospeech}, involved))

    # The first sampled position prefers end-of-text, then the blank of begin_suppress_tokens.
    blank = 220
    eot_first = steering_weights(rng, vocab_size, {**plan, 3: eot}, involved | {blank})
    dims = {tok: i for i, tok in enumerate(sorted(involved | {blank}))}
    eot_first["model.decoder.embed_positions.weight"][3, dims[blank]] = 8.0
    eot_first["model.decoder.embed_positions.weight"][3, dims[forced[0]]] = 6.0
    write_layout(os.path.join(out, "eotfirst"), tokenizer, ids, vocab_size, eot_first)

    samples = ["hello world", " the quick brown fox", "caf\u00e9 na\u00efve", "\u6771\u4eac hello",
               "it's  two  spaces\n\nnew line", "<|endoftext|> stays text", "numbers 12345 and _under_"]
    write_json(os.path.join(out, "expected.json"), {
        "encodings": [{"text": s, "ids": encode(s, vocab, ranks)} for s in samples],
        "forced_text": FORCED_TEXT, "forced_tokens": forced, "ids": ids, "vocab_size": vocab_size,
        "mel_filters_bins": N_FFT // 2 + 1,
    })


if __name__ == "__main__":
    main()
