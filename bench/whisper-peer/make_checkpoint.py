#!/usr/bin/python3
"""Writes a Whisper checkpoint of random F16 weights in the Hugging Face layout.

Usage: make_checkpoint.py base|large-v3-turbo OUTPUT_FOLDER

The shapes, token ids and vocabulary size are those of the published model; the byte-level
vocabulary is synthetic (256 byte tokens and stand-in words), which is all a comparison of token
ids needs. Weights are small random halves with a fixed seed, so both engines see the same file.
"""
import json
import os
import struct
import sys

import numpy as np

# GPT-2's byte-to-character table, shared with the test checkpoints' generator.
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "voice", "whisper"))
from whisper_checkpoint import bytes_to_unicode  # noqa: E402

SHAPES = {
    # d, encoder layers, decoder layers, heads, ffn, mel bins, vocabulary, languages
    "base": (512, 6, 6, 8, 2048, 80, 51865, 99),
    "large-v3-turbo": (1280, 32, 4, 20, 5120, 128, 51866, 100),
}
TEXT_TOKENS = 50257  # <|endoftext|> follows the byte-level vocabulary


def tokenizer(vocab_size, languages):
    b2u = bytes_to_unicode()
    vocab = {b2u[b]: b for b in range(256)}
    for i in range(256, TEXT_TOKENS):
        # " w123"-style words: printable, distinct, and decodable by both engines.
        vocab["".join(b2u[c] for c in (" w%d" % i).encode())] = i
    names = ["<|endoftext|>", "<|startoftranscript|>"] + ["<|lang%02d|>" % i for i in range(languages)]
    names[2] = "<|en|>"
    names += ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>",
              "<|notimestamps|>"]
    names += ["<|%.2f|>" % (i * 0.02) for i in range(vocab_size - TEXT_TOKENS - len(names))]
    added = [{"id": TEXT_TOKENS + i, "content": n, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for i, n in enumerate(names)]
    ids = {a["content"]: a["id"] for a in added}
    assert len(vocab) + len(added) == vocab_size
    return {
        "version": "1.0", "added_tokens": added, "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        "model": {"type": "BPE", "vocab": vocab, "merges": []},
    }, ids


def tensors(d, enc, dec, ffn, mels, vocab):
    out = [("model.encoder.conv1.weight", (d, mels, 3)), ("model.encoder.conv1.bias", (d,)),
           ("model.encoder.conv2.weight", (d, d, 3)), ("model.encoder.conv2.bias", (d,)),
           ("model.encoder.embed_positions.weight", (1500, d))]

    def block(p, cross):
        names = ["self_attn"] + (["encoder_attn"] if cross else [])
        for a in names:
            out.append((p + a + "_layer_norm.weight", (d,)))
            out.append((p + a + "_layer_norm.bias", (d,)))
            for proj in ("q_proj", "k_proj", "v_proj", "out_proj"):
                out.append((p + a + "." + proj + ".weight", (d, d)))
                if proj != "k_proj":
                    out.append((p + a + "." + proj + ".bias", (d,)))
        out.extend([(p + "final_layer_norm.weight", (d,)), (p + "final_layer_norm.bias", (d,)),
                    (p + "fc1.weight", (ffn, d)), (p + "fc1.bias", (ffn,)),
                    (p + "fc2.weight", (d, ffn)), (p + "fc2.bias", (d,))])

    for i in range(enc):
        block("model.encoder.layers.%d." % i, False)
    out += [("model.encoder.layer_norm.weight", (d,)), ("model.encoder.layer_norm.bias", (d,)),
            ("model.decoder.embed_tokens.weight", (vocab, d)), ("model.decoder.embed_positions.weight", (448, d))]
    for i in range(dec):
        block("model.decoder.layers.%d." % i, True)
    out += [("model.decoder.layer_norm.weight", (d,)), ("model.decoder.layer_norm.bias", (d,))]
    return out


def value(rng, name, shape):
    if name.endswith("layer_norm.weight"):
        return 1.0 + rng.normal(0, 0.05, shape)
    fan_in = shape[1] * (shape[2] if len(shape) > 2 else 1) if len(shape) > 1 else 1
    scale = 0.02 if len(shape) == 1 else 1.0 / np.sqrt(fan_in)
    return rng.normal(0, scale, shape)


def main():
    shape, folder = sys.argv[1], sys.argv[2]
    d, enc, dec, heads, ffn, mels, vocab, languages = SHAPES[shape]
    os.makedirs(folder, exist_ok=True)
    tok, ids = tokenizer(vocab, languages)

    def write(name, obj):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            json.dump(obj, f, ensure_ascii=False)

    write("tokenizer.json", tok)
    write("config.json", {
        "model_type": "whisper", "activation_function": "gelu", "d_model": d, "encoder_layers": enc,
        "decoder_layers": dec, "encoder_attention_heads": heads, "decoder_attention_heads": heads,
        "encoder_ffn_dim": ffn, "decoder_ffn_dim": ffn, "num_mel_bins": mels, "max_source_positions": 1500,
        "max_target_positions": 448, "vocab_size": vocab, "scale_embedding": False,
        "decoder_start_token_id": ids["<|startoftranscript|>"], "eos_token_id": ids["<|endoftext|>"]})
    write("generation_config.json", {
        "decoder_start_token_id": ids["<|startoftranscript|>"], "eos_token_id": ids["<|endoftext|>"],
        "no_timestamps_token_id": ids["<|notimestamps|>"], "prev_sot_token_id": ids["<|startofprev|>"],
        "is_multilingual": True, "lang_to_id": {"<|en|>": ids["<|en|>"]},
        "task_to_id": {"transcribe": ids["<|transcribe|>"], "translate": ids["<|translate|>"]},
        "suppress_tokens": [], "begin_suppress_tokens": [220, ids["<|endoftext|>"]]})
    write("preprocessor_config.json", {
        "feature_size": mels, "hop_length": 160, "n_fft": 400, "sampling_rate": 16000, "chunk_length": 30,
        "n_samples": 480000, "nb_max_frames": 3000})

    rng = np.random.default_rng(2024)
    layout = tensors(d, enc, dec, ffn, mels, vocab)
    header, offset = {}, 0
    for name, shp in layout:
        size = 2 * int(np.prod(shp))
        header[name] = {"dtype": "F16", "shape": list(shp), "data_offsets": [offset, offset + size]}
        offset += size
    text = json.dumps(header).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    with open(os.path.join(folder, "model.safetensors"), "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for name, shp in layout:
            f.write(value(rng, name, shp).astype("<f2").tobytes())


if __name__ == "__main__":
    main()
