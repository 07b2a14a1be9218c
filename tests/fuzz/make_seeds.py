#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_load_board into seeds/: real board files of every form,
each prefixed by the form byte that load_board_input.h reads."""
import io, json, os, struct, zipfile, zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds")
os.makedirs(out, exist_ok=True)

def png(width, height):
    # Filter byte 0, then RGBA pixels that all differ.
    raw = b"".join(b"\0" + b"".join(bytes((x * 40 % 256, y * 90 % 256, 120, 255))
                                     for x in range(width))
                   for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

settings = {"sampling_rate": 10000, "internal_resistance": 4750.0, "max_voltage": 5.0,
            "probe_signal_frequency": 100, "precharge_delay": 0.5}
measurement = {"measurement_settings": settings, "voltages": [1.0, 2.0, -3.5e-05],
               "currents": [0.001, -2e-05, 0.0], "comment": "m", "is_dynamic": False,
               "is_reference": True}
board = {"elements": [
    {"name": "R1", "set_automatically": True,
     "pins": [{"comment": "\u043f\u0438\u043d", "x": 1.5, "y": 2.0, "iv_curves": [measurement],
               "multiplexer_output": {"channel_number": 3, "module_number": 1}},
              {"x": 0.0, "y": 0.0, "iv_curves": []}],
     "package": "SOT-23", "bounding_zone": [[0.0, 1.0], [2.0, 3.0]], "rotation": 45.0,
     "width": 3.0, "height": 4.0}],
    "version": "1.1.2",
    "PCB": {"pcb_name": "board", "image_resolution_ppcm": 10.5, "comment": "pcb",
            "pcb_image_path": "board.png"}}
document = json.dumps(board, indent=1).encode()
plain = dict(board, PCB={"pcb_name": "board"})

r8_curve = {"measure_settings": {"flags": 2, "desc_frequency": 100000, "max_voltage": 5.0,
                                 "probe_signal_frequency": 1000, "n_points": 100},
            "current": [0.0, 0.001], "voltage": [0.0, 5.0]}
r8 = {"elements": [{"is_manual": False, "bounding_zone": [], "probability": 0.5,
                    "pins": [{"x": 3, "y": 4, "score": 0.1, "reference_ivc": r8_curve,
                              "ivc": r8_curve, "is_dynamic": True}]}]}
r8_2 = json.loads(json.dumps(r8).replace("n_points", "number_points"))

def archive(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()

seeds = {
    "uzf_with_image": b"\0" + archive([("board.json", document), ("board.png", png(3, 2))]),
    "uzf_without_image": b"\0" + archive([("b.json", json.dumps(plain, indent=1).encode())]),
    "json_ufiv": b"\1" + json.dumps(plain).encode(),
    "json_r8": b"\1" + json.dumps(r8).encode(),
    "json_r8_alternative": b"\1" + json.dumps(r8_2).encode(),
    "member_ufiv": b"\2" + json.dumps(plain, indent=1).encode(),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
