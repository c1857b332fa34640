#!/usr/bin/env python3
"""Velmoranth's local speech server: Kokoro voices over HTTP on 127.0.0.1.

GET  /version  the protocol version, the text "2"
GET  /voices   the voice names, a JSON array
POST /synth    {"text", "voice", "speed", "epoch"?} -> a WAV file, or 204 when a newer
               reading has made the request useless

The model files are read from the folder named by VELMORANTH_KOKORO_DIR. The port is 18765
unless VELMORANTH_KOKORO_PORT says otherwise (0 lets the system choose one). Messages go to
standard error, which the program appends to errori.log.
"""

import array
import io
import json
import os
import sys
import threading
import traceback
import wave
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PROTOCOL_VERSION = b"2"
HOST = "127.0.0.1"
DEFAULT_PORT = 18765
MODEL_FILE = "kokoro-v1.0.onnx"
VOICES_FILE = "voices-v1.0.bin"
SAMPLE_RATE = 24000
SILENCE_SECONDS = 0.05
MAX_BODY = 1024 * 1024
MIN_SPEED, MAX_SPEED = 0.5, 2.0

# The language of a voice is told by the first letter of its name.
LANGUAGES = {
    "a": "en-us",
    "b": "en-gb",
    "e": "es",
    "f": "fr-fr",
    "h": "hi",
    "i": "it",
    "j": "ja",
    "p": "pt-br",
    "z": "cmn",
}


def log(message):
    print(message, file=sys.stderr, flush=True)


class Epochs:
    """The epoch of the reading the program wants now: the one of the last request that
    carried one. A newer reading raises it, so requests of older readings still waiting
    are dropped. A restarted program counts again from 1: a lower epoch starts a new
    count rather than being taken for an old request, so it never silences what follows."""

    def __init__(self):
        self._lock = threading.Lock()
        self._latest = None

    def arrived(self, epoch):
        with self._lock:
            self._latest = epoch

    def latest(self):
        with self._lock:
            return self._latest

    def superseded(self, epoch):
        latest = self.latest()
        return epoch is not None and latest is not None and epoch < latest


EPOCHS = Epochs()
# One synthesis at a time: the phonemizer is not thread-safe and the model uses every core.
SYNTHESIS = threading.Lock()


def wav_bytes(samples, rate):
    """16-bit mono PCM in a WAV container, the samples clipped to [-1, 1]."""
    values = samples.tolist() if hasattr(samples, "tolist") else list(samples)
    pcm = array.array("h", (round(max(-1.0, min(1.0, float(v))) * 32767) for v in values))
    if sys.byteorder == "big":
        pcm.byteswap()
    out = io.BytesIO()
    with wave.open(out, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(int(rate))
        file.writeframes(pcm.tobytes())
    return out.getvalue()


SILENCE = wav_bytes([0.0] * int(SAMPLE_RATE * SILENCE_SECONDS), SAMPLE_RATE)


class BadRequest(Exception):
    pass


def parse_synth(body):
    try:
        request = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise BadRequest("JSON non valido")
    if not isinstance(request, dict):
        raise BadRequest("serve un oggetto JSON")
    text, voice = request.get("text"), request.get("voice")
    speed, epoch = request.get("speed", 1.0), request.get("epoch")
    if not isinstance(text, str) or not isinstance(voice, str):
        raise BadRequest("servono «text» e «voice»")
    if isinstance(speed, bool) or not isinstance(speed, (int, float)):
        raise BadRequest("«speed» non è un numero")
    if epoch is not None and (isinstance(epoch, bool) or not isinstance(epoch, int)):
        raise BadRequest("«epoch» non è un intero")
    return text, voice, min(MAX_SPEED, max(MIN_SPEED, float(speed))), epoch


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoranthKokoro"

    def log_message(self, format, *args):
        # Every sentence is a request: errori.log keeps only the errors.
        pass

    def from_this_machine(self):
        # Any web page can send requests to 127.0.0.1. A foreign Host (DNS rebinding) is
        # refused, and synth takes only JSON, which browsers do not send across origins
        # without a preflight that this server never grants.
        host = self.headers.get("Host", "").lower()
        port = self.server.server_port
        if host in (f"{HOST}:{port}", f"localhost:{port}"):
            return True
        self.reply(HTTPStatus.FORBIDDEN)
        return False

    def do_GET(self):
        if not self.from_this_machine():
            return
        if self.path == "/version":
            self.reply(HTTPStatus.OK, PROTOCOL_VERSION, "text/plain; charset=utf-8")
        elif self.path == "/voices":
            body = json.dumps(self.server.voices).encode("utf-8")
            self.reply(HTTPStatus.OK, body, "application/json")
        else:
            self.reply(HTTPStatus.NOT_FOUND)

    def do_POST(self):
        if not self.from_this_machine():
            return
        if self.path != "/synth":
            self.reply(HTTPStatus.NOT_FOUND)
            return
        content_type = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if content_type != "application/json":
            self.close_connection = True
            self.reply(HTTPStatus.UNSUPPORTED_MEDIA_TYPE)
            return
        try:
            text, voice, speed, epoch = parse_synth(self.read_body())
        except BadRequest as error:
            self.refuse(str(error))
            return
        if epoch is not None:
            EPOCHS.arrived(epoch)
        if not text.strip():
            # Nothing to say: answer at once, without waiting for the model.
            self.reply(HTTPStatus.OK, SILENCE, "audio/wav")
            return
        if voice not in self.server.voices:
            self.refuse("voce sconosciuta")
            return
        audio = None
        with SYNTHESIS:
            dropped = EPOCHS.superseded(epoch)
            if not dropped:
                audio = self.synthesize(text, voice, speed)
        if dropped or EPOCHS.superseded(epoch):
            self.reply(HTTPStatus.NO_CONTENT)
        elif audio is None:
            self.reply(HTTPStatus.INTERNAL_SERVER_ERROR)
        else:
            self.reply(HTTPStatus.OK, audio, "audio/wav")

    def synthesize(self, text, voice, speed):
        try:
            lang = LANGUAGES.get(voice[:1], "en-us")
            samples, rate = self.server.kokoro.create(text, voice=voice, speed=speed, lang=lang)
            # Text with nothing to pronounce gives no samples: silence plays, an empty file may not.
            return wav_bytes(samples, rate) if len(samples) else SILENCE
        except Exception:
            log("sintesi non riuscita:\n" + traceback.format_exc())
            return None

    def read_body(self):
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            length = -1
        if not 0 <= length <= MAX_BODY:
            # The body stays unread: the connection cannot carry another request.
            self.close_connection = True
            raise BadRequest("lunghezza della richiesta non valida")
        return self.rfile.read(length)

    def refuse(self, message):
        self.reply(HTTPStatus.BAD_REQUEST, message.encode("utf-8"), "text/plain; charset=utf-8")

    def reply(self, status, body=b"", content_type=None):
        try:
            self.send_response(status)
            if status != HTTPStatus.NO_CONTENT:
                if content_type:
                    self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            # The program stopped waiting (a newer reading, or it quit).
            self.close_connection = True


class SpeechServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, kokoro):
        super().__init__((HOST, port), Handler)
        self.kokoro = kokoro
        self.voices = [str(name) for name in kokoro.get_voices()]


def port_from_environment():
    value = os.environ.get("VELMORANTH_KOKORO_PORT", "")
    if not value:
        return DEFAULT_PORT
    port = int(value)
    if not 0 <= port <= 65535:
        raise ValueError(value)
    return port


def main():
    folder = os.environ.get("VELMORANTH_KOKORO_DIR", "")
    if not folder:
        log("VELMORANTH_KOKORO_DIR non è impostata")
        return 1
    try:
        port = port_from_environment()
    except ValueError:
        log("VELMORANTH_KOKORO_PORT non valida")
        return 1
    try:
        from kokoro_onnx import Kokoro

        kokoro = Kokoro(os.path.join(folder, MODEL_FILE), os.path.join(folder, VOICES_FILE))
    except Exception:
        log("impossibile caricare il modello:\n" + traceback.format_exc())
        return 1
    try:
        server = SpeechServer(port, kokoro)
    except OSError as error:
        log(f"impossibile ascoltare su {HOST}:{port}: {error.strerror}")
        return 1
    log(f"in ascolto su {HOST}:{server.server_port}")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
