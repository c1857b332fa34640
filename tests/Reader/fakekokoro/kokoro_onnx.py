"""Stand-in for kokoro_onnx in the speech server's tests: no model, known samples.

Each create() call appends "voice|lang|speed|text" to $FAKE_KOKORO_DIR/calls. A text
"attendi:2,3" holds the synthesis: it touches "attesa", then for each listed epoch waits
until the server has seen it as the latest and touches "visto-<epoch>". A text "epoca?"
writes the server's latest epoch to "epoca". A text of punctuation alone gives no samples, as
the real model does. Loading the model writes to "segreto-visibile" whether the server's
secret is still in its environment.
"""

import os
import sys
import time

VOICES = ["if_sara", "im_nicola", "af_heart"]
# Out-of-range values show the server's clipping.
SAMPLES = [0.0, 0.5, -0.5, 1.5, -1.5]
GIVE_UP_SECONDS = 30


def _touch(name):
    with open(os.path.join(os.environ["FAKE_KOKORO_DIR"], name), "w"):
        pass


def _wait_for_epoch(epoch):
    epochs = sys.modules["__main__"].EPOCHS
    deadline = time.monotonic() + GIVE_UP_SECONDS
    while epochs.latest() != epoch:
        if time.monotonic() > deadline:
            raise TimeoutError(f"epoch {epoch} never came")
        time.sleep(0.005)
    _touch(f"visto-{epoch}")


class Kokoro:
    def __init__(self, model_path, voices_path):
        for path in (model_path, voices_path):
            if not os.path.exists(path):
                raise FileNotFoundError(path)
        with open(os.path.join(os.environ["FAKE_KOKORO_DIR"], "segreto-visibile"), "w") as out:
            out.write("sì" if "VELMORANTH_KOKORO_SECRET" in os.environ else "no")

    def get_voices(self):
        return list(VOICES)

    def create(self, text, voice, speed=1.0, lang="en-us"):
        with open(os.path.join(os.environ["FAKE_KOKORO_DIR"], "calls"), "a") as calls:
            calls.write(f"{voice}|{lang}|{speed}|{text}\n")
        if text == "epoca?":
            with open(os.path.join(os.environ["FAKE_KOKORO_DIR"], "epoca"), "w") as out:
                out.write(str(sys.modules["__main__"].EPOCHS.latest()))
        if text.startswith("attendi:"):
            _touch("attesa")
            for epoch in text[len("attendi:"):].split(","):
                _wait_for_epoch(int(epoch))
        if not any(c.isalnum() for c in text):
            return [], 24000
        return list(SAMPLES), 24000
