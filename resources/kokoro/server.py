#!/usr/bin/env python3
"""Velmoranth's local speech server: Kokoro voices over HTTP on 127.0.0.1.

GET  /version  the protocol version, the text "2"; the request carries a random challenge (64 hex
               digits) in X-Velmoranth-Challenge, the reply the proof that this server holds the
               program's secret in X-Velmoranth-Proof
GET  /voices   the voice names, a JSON array
POST /synth    {"text", "voice", "speed", "epoch"?, "lang"?} -> a WAV file, or 204 when a newer
               reading has made the request useless; an empty voice is the language's default

Every request but "version" carries its signature in X-Velmoranth-Signature and is refused
with 401 without a valid one: another local program can neither read through this server nor
raise its epoch. Proof and signature are hex HMAC-SHA256 under the secret (see `proof` and
`signature`).

The environment gives the secret (64 hex digits) in VELMORANTH_KOKORO_SECRET, never on the
command line, and the folder of the model files in VELMORANTH_KOKORO_DIR. The port is 18765
unless VELMORANTH_KOKORO_PORT says otherwise (0 lets the system choose one); once listening,
the server writes the line "porta <port>" to its standard output. Messages go to standard
error, one line each, which the program appends to errori.log; the server keeps that file
below VELMORANTH_KOKORO_LOG_LIMIT bytes (1 MiB). A connection silent for
VELMORANTH_KOKORO_IDLE seconds (5) is closed.
"""

import array
import hashlib
import hmac
import io
import json
import os
import re
import stat
import sys
import threading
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
DEFAULT_LOG_LIMIT = 1024 * 1024
DEFAULT_IDLE_SECONDS = 5.0

SECRET_VARIABLE = "VELMORANTH_KOKORO_SECRET"
CHALLENGE_HEADER = "X-Velmoranth-Challenge"
PROOF_HEADER = "X-Velmoranth-Proof"
SIGNATURE_HEADER = "X-Velmoranth-Signature"
HEX_64 = re.compile(r"[0-9a-fA-F]{64}")
CHALLENGE = re.compile(r"[0-9a-f]{64}")
DIGITS = re.compile(r"[0-9]{1,9}")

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

# The voice of a language whose stored voice name is empty, as the program's voice settings.
DEFAULT_VOICES = {
    "it": "if_sara",
    "en": "af_heart",
    "fr": "ff_siwis",
    "es": "ef_dora",
    "pt": "pf_dora",
    "hi": "hf_alpha",
    "ja": "jf_alpha",
    "zh": "zf_xiaoxiao",
}
FALLBACK_LANGUAGE = "it"


class ErrorLog:
    """Standard error, one line per message. When it is a file (errori.log) that grows past
    the limit, its oldest part is dropped at once: a flood of failures cannot fill the disk
    while the server runs."""

    def __init__(self):
        self._lock = threading.Lock()
        self.limit = DEFAULT_LOG_LIMIT

    def write(self, message):
        line = " ".join(str(message).splitlines()) + "\n"
        with self._lock:
            try:
                os.write(2, line.encode("utf-8", "backslashreplace"))
                self._trim()
            except OSError:
                pass

    def _trim(self):
        info = os.fstat(2)
        if not stat.S_ISREG(info.st_mode) or info.st_size <= self.limit:
            return
        keep = self.limit // 4
        # Standard error is open for writing only: read the same file through /proc.
        with open("/proc/self/fd/2", "rb") as current:
            current.seek(max(0, info.st_size - keep))
            tail = current.read(keep)
        # Start at a line boundary so the log does not begin mid-message.
        newline = tail.find(b"\n")
        tail = tail[newline + 1 :] if newline >= 0 else b""
        os.ftruncate(2, 0)
        os.lseek(2, 0, os.SEEK_SET)
        os.write(2, tail)


LOG = ErrorLog()


def log(message):
    LOG.write(message)


def proof(secret, challenge):
    # Each kind of message has its own prefix, so no challenge makes this server sign a request.
    return hmac.new(secret, b"velmoranth-kokoro version\n" + challenge, hashlib.sha256).hexdigest()


def signature(secret, method, path, body):
    message = b"velmoranth-kokoro request\n" + method + b"\n" + path + b"\n" + body
    return hmac.new(secret, message, hashlib.sha256).hexdigest()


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
    except (UnicodeDecodeError, ValueError, RecursionError):
        # RecursionError: arrays or objects nested deeper than the parser goes.
        raise BadRequest("JSON non valido")
    if not isinstance(request, dict):
        raise BadRequest("serve un oggetto JSON")
    text, voice = request.get("text"), request.get("voice")
    speed, epoch = request.get("speed", 1.0), request.get("epoch")
    language = request.get("lang", "")
    if not isinstance(text, str) or not isinstance(voice, str):
        raise BadRequest("servono «text» e «voice»")
    if isinstance(speed, bool) or not isinstance(speed, (int, float)):
        raise BadRequest("«speed» non è un numero")
    if epoch is not None and (isinstance(epoch, bool) or not isinstance(epoch, int)):
        raise BadRequest("«epoch» non è un intero")
    if not isinstance(language, str):
        raise BadRequest("«lang» non è un testo")
    if not voice.strip():
        base = language.split("-")[0].lower()
        voice = DEFAULT_VOICES.get(base, DEFAULT_VOICES[FALLBACK_LANGUAGE])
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
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1:
            self.close_connection = True
            self.refuse("serve un solo «Host»")
            return False
        host = hosts[0].strip().lower()
        port = self.server.server_port
        if host in (f"{HOST}:{port}", f"localhost:{port}"):
            return True
        self.reply(HTTPStatus.FORBIDDEN)
        return False

    def signed(self, body):
        """Whether the request carries its signature under our secret; refuses it if not."""
        values = self.headers.get_all(SIGNATURE_HEADER) or []
        expected = signature(
            self.server.secret,
            self.command.encode("latin-1"),
            self.path.encode("latin-1", "replace"),
            body,
        ).encode("ascii")
        given = values[0].strip().encode("utf-8", "replace") if len(values) == 1 else b""
        if hmac.compare_digest(given, expected):
            return True
        self.reply(HTTPStatus.UNAUTHORIZED)
        return False

    def do_GET(self):
        if not self.from_this_machine():
            return
        if self.path == "/version":
            challenges = self.headers.get_all(CHALLENGE_HEADER) or []
            if len(challenges) != 1 or not CHALLENGE.fullmatch(challenges[0]):
                self.refuse("serve una sfida")
                return
            answer = proof(self.server.secret, challenges[0].encode("ascii"))
            self.reply(
                HTTPStatus.OK,
                PROTOCOL_VERSION,
                "text/plain; charset=utf-8",
                [(PROOF_HEADER, answer)],
            )
        elif self.path == "/voices":
            if not self.signed(b""):
                return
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
            body = self.read_body()
        except BadRequest as error:
            self.refuse(str(error))
            return
        # Before the body is looked at: an unsigned request raises no epoch.
        if not self.signed(body):
            return
        try:
            text, voice, speed, epoch = parse_synth(body)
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
        except Exception as error:
            log(f"sintesi non riuscita: {type(error).__name__}: {error}")
            return None

    def read_body(self):
        # Plain digits only ("+33", " 3 3" and a second length are refused), no chunked body.
        values = self.headers.get_all("Content-Length") or []
        value = values[0].strip(" \t") if len(values) == 1 else ""
        length = int(value) if DIGITS.fullmatch(value) else -1
        if "Transfer-Encoding" in self.headers or not 0 <= length <= MAX_BODY:
            # The body stays unread: the connection cannot carry another request.
            self.close_connection = True
            raise BadRequest("lunghezza della richiesta non valida")
        return self.rfile.read(length)

    def refuse(self, message):
        self.reply(HTTPStatus.BAD_REQUEST, message.encode("utf-8"), "text/plain; charset=utf-8")

    def reply(self, status, body=b"", content_type=None, headers=()):
        try:
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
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

    def __init__(self, port, kokoro, secret):
        super().__init__((HOST, port), Handler)
        self.kokoro = kokoro
        self.secret = secret
        self.voices = [str(name) for name in kokoro.get_voices()]

    def handle_error(self, request, client_address):
        # One line, not a traceback: a client that resets its connections cannot flood the log.
        error = sys.exc_info()[1]
        if isinstance(error, ConnectionError):
            log(f"connessione interrotta: {type(error).__name__}")
        else:
            log(f"richiesta non riuscita: {type(error).__name__}: {error}")


def port_from_environment():
    value = os.environ.get("VELMORANTH_KOKORO_PORT", "")
    if not value:
        return DEFAULT_PORT
    port = int(value)
    if not 0 <= port <= 65535:
        raise ValueError(value)
    return port


def positive_from_environment(name, default, kind):
    try:
        value = kind(os.environ.get(name, ""))
    except ValueError:
        return default
    return value if value > 0 else default


def main():
    # Taken out of the environment: nothing this process starts inherits it.
    secret = os.environ.pop(SECRET_VARIABLE, "")
    LOG.limit = positive_from_environment("VELMORANTH_KOKORO_LOG_LIMIT", DEFAULT_LOG_LIMIT, int)
    Handler.timeout = positive_from_environment(
        "VELMORANTH_KOKORO_IDLE", DEFAULT_IDLE_SECONDS, float
    )
    if not HEX_64.fullmatch(secret):
        log(f"{SECRET_VARIABLE} non valida")
        return 1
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
    except Exception as error:
        log(f"impossibile caricare il modello: {type(error).__name__}: {error}")
        return 1
    try:
        server = SpeechServer(port, kokoro, bytes.fromhex(secret))
    except OSError as error:
        log(f"impossibile ascoltare su {HOST}:{port}: {error.strerror}")
        return 1
    log(f"in ascolto su {HOST}:{server.server_port}")
    try:
        print(f"porta {server.server_port}", flush=True)
    except OSError:
        pass
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
