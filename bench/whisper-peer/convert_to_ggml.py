#!/usr/bin/python3
"""Converts a Whisper checkpoint in the Hugging Face layout to whisper.cpp's ggml file (F16).

Usage: convert_to_ggml.py CHECKPOINT_FOLDER OUTPUT_FILE

The file is: the magic "ggml", eleven hyper-parameters, the mel filter bank [mels][bins] as F32,
the byte strings of the text tokens (specials are implied by the vocabulary size), then each
tensor as (dimension count, name length, type), its dimensions innermost first, its name and its
data. Matrices are F16; vectors, conv biases and positional embeddings F32, as the loader expects.
"""
import json
import os
import struct
import sys

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_checkpoint import bytes_to_unicode  # noqa: E402

NAMES = {
    "self_attn.k_proj": "attn.key", "self_attn.q_proj": "attn.query", "self_attn.v_proj": "attn.value",
    "self_attn.out_proj": "attn.out", "self_attn_layer_norm": "attn_ln",
    "encoder_attn.k_proj": "cross_attn.key", "encoder_attn.q_proj": "cross_attn.query",
    "encoder_attn.v_proj": "cross_attn.value", "encoder_attn.out_proj": "cross_attn.out",
    "encoder_attn_layer_norm": "cross_attn_ln", "fc1": "mlp.0", "fc2": "mlp.2", "final_layer_norm": "mlp_ln",
}
TOP = {
    "encoder.layer_norm": "encoder.ln_post", "encoder.embed_positions": "encoder.positional_embedding",
    "decoder.layer_norm": "decoder.ln", "decoder.embed_positions": "decoder.positional_embedding",
    "decoder.embed_tokens": "decoder.token_embedding",
}
F32_NAMES = {"encoder.conv1.bias", "encoder.conv2.bias", "encoder.positional_embedding",
             "decoder.positional_embedding"}


def slaney(mels):
    """The mel filter bank, [mels][201], as Whisper's assets hold it."""
    sr, n_fft = 16000, 400

    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        return np.where(f >= 1000.0, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (np.log(6.4) / 27.0), f * 3 / 200)

    def mel_to_hz(m):
        return np.where(m >= 15.0, 1000.0 * np.exp(np.log(6.4) / 27.0 * (m - 15.0)), m * 200 / 3)

    fft = np.fft.rfftfreq(n_fft, 1.0 / sr)
    mel_f = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sr / 2), mels + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fft[None, :]
    w = np.maximum(0, np.minimum(-ramps[:-2] / fdiff[:-1, None], ramps[2:] / fdiff[1:, None]))
    return w * (2.0 / (mel_f[2:mels + 2] - mel_f[:mels]))[:, None]


def read_safetensors(path):
    with open(path, "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
    data = np.memmap(path, dtype=np.uint8, mode="r", offset=8 + size)
    kinds = {"F16": "<f2", "F32": "<f4", "BF16": "bf16"}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        raw = data[begin:end]
        if info["dtype"] == "BF16":
            array = (raw.view("<u2").astype(np.uint32) << 16).view(np.float32)
        else:
            array = raw.view(kinds[info["dtype"]])
        yield name, array.reshape(info["shape"])


def ggml_name(name):
    parts = name.split(".")
    if parts[0] == "model":
        parts = parts[1:]
    if parts[1] == "layers":
        inner = ".".join(parts[3:-1])
        return ".".join([parts[0], "blocks", parts[2], NAMES[inner], parts[-1]])
    stem = ".".join(parts[:-1])
    if stem.endswith("embed_positions"):
        return TOP[stem]  # a bare parameter in whisper.cpp, without ".weight"
    return ".".join([TOP.get(stem, stem), parts[-1]])


def main():
    folder, out = sys.argv[1], sys.argv[2]
    config = json.load(open(os.path.join(folder, "config.json")))
    tokenizer = json.load(open(os.path.join(folder, "tokenizer.json"), encoding="utf-8"))
    pre = json.load(open(os.path.join(folder, "preprocessor_config.json")))
    mels = config["num_mel_bins"]
    filters = np.asarray(pre["mel_filters"], dtype=np.float32) if "mel_filters" in pre else slaney(mels)
    if filters.shape[0] != mels:
        filters = filters.T

    u2b = {v: k for k, v in bytes_to_unicode().items()}
    text_tokens = sorted(tokenizer["model"]["vocab"].items(), key=lambda item: item[1])
    with open(out, "wb") as f:
        f.write(struct.pack("<i", 0x67676D6C))
        for key in ("vocab_size", "max_source_positions", "d_model", "encoder_attention_heads", "encoder_layers",
                    "max_target_positions", "d_model", "decoder_attention_heads", "decoder_layers", "num_mel_bins"):
            f.write(struct.pack("<i", config[key]))
        f.write(struct.pack("<i", 1))  # F16
        f.write(struct.pack("<ii", *filters.shape))
        f.write(filters.astype("<f4").tobytes())
        f.write(struct.pack("<i", len(text_tokens)))
        for token, _ in text_tokens:
            raw = bytes(u2b[c] for c in token)
            f.write(struct.pack("<i", len(raw)))
            f.write(raw)
        for name, array in read_safetensors(os.path.join(folder, "model.safetensors")):
            if name == "proj_out.weight":
                continue  # tied to the token embedding
            target = ggml_name(name)
            if target in ("encoder.conv1.bias", "encoder.conv2.bias"):
                array = array.reshape(array.shape[0], 1)
            f32 = array.ndim < 2 or target in F32_NAMES
            data = array.astype("<f4" if f32 else "<f2")
            encoded = target.encode()
            f.write(struct.pack("<iii", data.ndim, len(encoded), 0 if f32 else 1))
            for dim in reversed(data.shape):
                f.write(struct.pack("<i", dim))
            f.write(encoded)
            f.write(np.ascontiguousarray(data).tobytes())


if __name__ == "__main__":
    main()
