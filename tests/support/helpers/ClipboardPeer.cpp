// Another program for the X11 clipboard tests, in plain Xlib. Prints its window id once it owns
// its selection, then runs until killed.
//
//   ClipboardPeer owner [--delay MS] FORMAT...
//     owns CLIPBOARD; FORMAT is "name=text" (answered after MS), "name!" (refused) or
//     "name~BYTES" (announced as a transfer in pieces of BYTES, whose pieces never come).
//   ClipboardPeer silent SELECTION
//     owns SELECTION and never answers a request.
//   ClipboardPeer manager [--multiple]
//     a clipboard manager: owns CLIPBOARD_MANAGER; on SAVE_TARGETS it fetches every format of
//     CLIPBOARD (one by one, or all in one MULTIPLE request), answers, prints "saved N", and
//     once the requestor's window is gone owns CLIPBOARD with the saved formats ("owns").
//   ClipboardPeer paster
//     a window that pastes as toolkits do: on Ctrl+V it reads the list of formats of
//     CLIPBOARD, then its UTF8_STRING, and prints "text:<text>" ("text:" alone when refused);
//     each line on its input reads the clipboard once more the same way.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// One connection and one window serve the whole process; main() sets both before any mode runs.
Display *display = nullptr;
Window window = 0;

Atom atom(const char *name)
{
    return XInternAtom(display, name, False);
}

// One clipboard format, either offered by owner() or fetched by fetchAll(). A refused or announced
// entry carries no data.
struct Format
{
    Atom target = None;
    Atom type = None;
    int itemSize = 8;
    std::vector<unsigned char> data; // as Xlib hands it over: format 32 as longs
    // Counts units of itemSize, not bytes: "hello" at 8 bits is 5 items, and two atoms at 32 bits
    // are 2 items held in two longs.
    unsigned long items = 0;
    bool refused = false;
    unsigned long announced = 0; // a transfer in pieces that stalls
};
// What serve() offers: filled from the arguments in owner mode and by fetchAll() in manager mode.
std::vector<Format> formats;

// The flush matters because stdout is buffered when it is a pipe, and a parent waiting for the id
// would otherwise see nothing.
void announce()
{
    std::printf("%lu\n", window);
    std::fflush(stdout);
}

// Ends a selection request. The property names where the data was stored, and None tells the
// requestor it was refused. The other fields echo the request so that the requestor can match the
// answer to it.
void notify(const XSelectionRequestEvent &request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = property;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Answers one request from `formats`. The data goes into a property on the requestor's window
// first and the notification follows, since the requestor reads the property as soon as it is
// told.
void serve(const XSelectionRequestEvent &request, int delayMs)
{
    // Old clients may leave the property as None; the ICCCM convention is then to use the target's
    // atom as the property.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == atom("TARGETS")) {
        std::vector<Atom> targets = {atom("TARGETS")};
        // Refused and stalled formats are listed as well, so a client sees them on offer and meets
        // the failure only when it asks for them.
        for (const Format &format : formats)
            targets.push_back(format.target);
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(targets.data()), int(targets.size()));
        notify(request, property);
        return;
    }
    for (const Format &format : formats) {
        if (format.target != request.target)
            continue;
        // Blocks the whole process, so further requests queue up behind this one. TARGETS was
        // answered above and is never delayed.
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Leaves the loop for the refusal at the end, which also handles targets that are not in
        // the list.
        if (format.refused)
            break;
        // INCR begins a transfer in pieces: the property holds only a size. After the notification
        // the requestor deletes the property and waits for the first piece.
        if (format.announced) {
            const long size = long(format.announced);
            XChangeProperty(display, request.requestor, property, atom("INCR"), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&size), 1);
        } else {
            XChangeProperty(display, request.requestor, property, format.type, format.itemSize,
                            PropModeReplace, format.data.data(), int(format.items));
        }
        notify(request, property);
        return;
    }
    notify(request, None);
}

// Converts CLIPBOARD to `target` into `property` of our window; false when refused.
bool convert(Atom target, Atom property)
{
    // This only sends the request; the owner's answer comes later as an event. The loop blocks
    // until then and discards the other events it reads on the way.
    XConvertSelection(display, atom("CLIPBOARD"), target, property, window, CurrentTime);
    XEvent event;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == SelectionNotify && event.xselection.requestor == window)
            return event.xselection.property != None;
    }
}

// Moves a property of our window into `format`. The True argument deletes the property once it has
// been read to its end, so the same name can serve the next conversion. A missing property has
// type None and gives false.
bool take(Atom property, Format &format)
{
    Atom type = None;
    int itemSize = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type,
                           &itemSize, &count, &remaining, &data) != Success ||
        type == None) {
        return false;
    }
    // Xlib widens 32-bit items to long and keeps 16-bit ones as short, so three atoms take 24
    // bytes where long has 8.
    const size_t unit = itemSize == 32 ? sizeof(long) : itemSize == 16 ? sizeof(short) : 1;
    format.type = type;
    format.itemSize = itemSize;
    format.items = count;
    format.data.assign(data, data + count * unit);
    XFree(data);
    return true;
}

// Fetches every format the owner lists; false when the owner did not answer the list.
bool fetchAll(bool multiple)
{
    // Each save starts afresh; what an earlier one stored is gone even if this one fails.
    formats.clear();
    Format list;
    if (!convert(atom("TARGETS"), atom("_PEER_TARGETS")) || !take(atom("_PEER_TARGETS"), list))
        return false;
    // Atom is an unsigned long, the very form in which Xlib hands over format 32 items.
    const auto *atoms = reinterpret_cast<const Atom *>(list.data.data());
    std::vector<Atom> targets;
    for (unsigned long i = 0; i < list.items; ++i) {
        const Atom target = atoms[i];
        // These four are requests of the selection protocol and not contents, so there is nothing
        // in them to save.
        if (target != atom("TARGETS") && target != atom("MULTIPLE") &&
            target != atom("TIMESTAMP") && target != atom("SAVE_TARGETS"))
            targets.push_back(target);
    }
    if (!multiple) {
        // All formats pass through the same property, which works because take() empties it before
        // the next request. A format that is refused is skipped without failing the save.
        for (Atom target : targets) {
            Format format;
            format.target = target;
            if (convert(target, atom("_PEER_DATA")) && take(atom("_PEER_DATA"), format))
                formats.push_back(format);
        }
        return true;
    }
    // MULTIPLE takes a list of target and property pairs. Each target gets a property of its own
    // because all are filled before the single answer: two targets A and B give A, _PEER_DATA_0,
    // B, _PEER_DATA_1.
    std::vector<Atom> pairs;
    for (size_t i = 0; i < targets.size(); ++i) {
        pairs.push_back(targets[i]);
        pairs.push_back(atom(("_PEER_DATA_" + std::to_string(i)).c_str()));
    }
    XChangeProperty(display, window, atom("_PEER_MULTIPLE"), atom("ATOM_PAIR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(pairs.data()), int(pairs.size()));
    // The owner reads the pairs from this property, so they had to be written before the request
    // goes out.
    if (!convert(atom("MULTIPLE"), atom("_PEER_MULTIPLE")))
        return false;
    Format answered;
    // The list is read back because the owner marks each conversion it could not do by putting
    // None in place of its property.
    if (!take(atom("_PEER_MULTIPLE"), answered))
        return false;
    const auto *result = reinterpret_cast<const Atom *>(answered.data.data());
    // Steps over whole pairs: 4 items give i = 0 and 2, and an odd item at the end is ignored.
    for (unsigned long i = 0; i + 1 < answered.items; i += 2) {
        Format format;
        format.target = result[i];
        if (result[i + 1] != None && take(result[i + 1], format))
            formats.push_back(format);
    }
    return true;
}

// Turns the arguments after the mode into `formats`, takes CLIPBOARD and answers requests; the
// loop has no way out.
int owner(int argc, char **argv)
{
    int delayMs = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay" && i + 1 < argc) {
            delayMs = std::atoi(argv[++i]);
            continue;
        }
        Format format;
        format.type = atom("UTF8_STRING");
        // Only the first separator counts, so "UTF8_STRING=a=b" offers the text "a=b". With none,
        // the whole argument is the name and the format is offered with empty data.
        const size_t split = arg.find_first_of("=!~");
        format.target = atom(arg.substr(0, split).c_str());
        if (split != std::string::npos && arg[split] == '!') {
            format.refused = true;
        } else if (split != std::string::npos && arg[split] == '~') {
            format.announced = std::strtoul(arg.c_str() + split + 1, nullptr, 10);
        } else if (split != std::string::npos) {
            const std::string text = arg.substr(split + 1);
            format.data.assign(text.begin(), text.end());
            format.items = text.size();
        }
        formats.push_back(format);
    }
    XSetSelectionOwner(display, atom("CLIPBOARD"), window, CurrentTime);
    // The server has handled the ownership change when this returns, so whoever reads the id can
    // ask for the clipboard at once.
    XSync(display, False);
    announce();
    XEvent event;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == SelectionRequest)
            serve(event.xselectionrequest, delayMs);
    }
}

// Handles one event at a time in two phases. A SAVE_TARGETS request fills `formats` and stores the
// requestor; the destruction of that window then makes this process the owner of CLIPBOARD, and
// serve() answers from the saved formats.
int manager(bool multiple)
{
    XSetSelectionOwner(display, atom("CLIPBOARD_MANAGER"), window, CurrentTime);
    XSync(display, False);
    announce();
    Window requestor = None;
    XEvent event;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && requestor != None &&
            event.xdestroywindow.window == requestor) {
            requestor = None;
            XSetSelectionOwner(display, atom("CLIPBOARD"), window, CurrentTime);
            XSync(display, False);
            std::printf("owns\n");
            std::fflush(stdout);
            continue;
        }
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        // Such requests come once CLIPBOARD has been taken over; they are answered without delay.
        if (request.selection == atom("CLIPBOARD")) {
            serve(request, 0);
            continue;
        }
        if (request.target != atom("SAVE_TARGETS")) {
            notify(request, None);
            continue;
        }
        // As a real manager: watch for the owner's window to go, then take over.
        XSelectInput(display, request.requestor, StructureNotifyMask);
        const bool saved = fetchAll(multiple);
        // Set only after a successful fetch, so a failed one does not lead to taking CLIPBOARD.
        if (saved)
            requestor = request.requestor;
        const Atom property = request.property != None ? request.property : request.target;
        // The answer waits until everything is fetched, because the requestor may exit as soon as
        // it has it and its data would go with it.
        notify(request, saved ? property : None);
        std::printf("saved %zu\n", formats.size());
        std::fflush(stdout);
    }
}
// The list is requested for the sake of the sequence; its contents do not decide whether the text
// is asked for.
void pasteOnce()
{
    Format list;
    if (convert(atom("TARGETS"), atom("_PEER_TARGETS")))
        take(atom("_PEER_TARGETS"), list);
    Format text;
    std::string line = "text:";
    if (convert(atom("UTF8_STRING"), atom("_PEER_DATA")) && take(atom("_PEER_DATA"), text))
        line.append(text.data.begin(), text.data.end());
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int paster()
{
    // The casts are needed because XClassHint holds plain char pointers; XSetClassHint() only
    // reads the strings.
    XClassHint hint{const_cast<char *>("vel_paster"), const_cast<char *>("Vel_paster")};
    XSetClassHint(display, window, &hint);
    XResizeWindow(display, window, 200, 60);
    // Replaces the mask chosen in main(), so PropertyChangeMask has to be named again.
    XSelectInput(display, window, PropertyChangeMask | KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    // The id is printed only after the window is mapped, so a test that reads it can give the
    // window focus and send keys.
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    announce();
    for (;;) {
        // The queue is drained before poll(), since Xlib may already have read events off the
        // socket and poll() would not wake for those. XPending() also flushes pending output.
        while (XPending(display)) {
            XNextEvent(display, &event);
            // Index 0 is the key's unshifted symbol, so Shift or Caps Lock does not matter.
            if (event.type == KeyPress && (event.xkey.state & ControlMask) &&
                XLookupKeysym(&event.xkey, 0) == XK_v)
                pasteOnce();
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            return 1;
        // POLLHUP is included so that a closed input reaches read(), which returns 0 and ends the
        // process normally.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t size = read(0, buffer, sizeof(buffer));
            if (size <= 0)
                return 0;
            // One paste per newline, whatever the chunk size: "\n\n" pastes twice, and text
            // without a newline does nothing.
            for (ssize_t i = 0; i < size; ++i) {
                if (buffer[i] == '\n')
                    pasteOnce();
            }
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    display = XOpenDisplay(nullptr);
    if (!display || argc < 2)
        return 2;
    // Xlib's default handler exits on a protocol error, for example when a requestor's window is
    // gone before its property is written.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const std::string mode = argv[1];
    if (mode == "owner")
        return owner(argc, argv);
    if (mode == "silent" && argc > 2) {
        // The loop below takes requests off the queue and drops them, so a client that asks gets
        // neither data nor a refusal.
        XSetSelectionOwner(display, atom(argv[2]), window, CurrentTime);
        XSync(display, False);
        announce();
        XEvent event;
        for (;;)
            XNextEvent(display, &event);
    }
    if (mode == "paster")
        return paster();
    if (mode == "manager")
        return manager(argc > 2 && std::string(argv[2]) == "--multiple");
    // An unknown mode, or "silent" without a selection, ends with the same status as a missing
    // display.
    return 2;
}
