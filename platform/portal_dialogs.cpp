/*
 * Shows the desktop's own file dialogs by calling the portal's FileChooser over D-Bus. portalOpen
 * and portalSave hand runRequest a callback that writes their options; it opens a private bus
 * connection, sends the call and blocks until the Response signal, a cancel from the application,
 * or the loss of the portal or the bus. The reply to the call carries just a request handle; the
 * chosen files come later in the signal, as URIs that are turned into paths. Each request has its
 * own connection and token, so concurrent dialogs share nothing but the token counter.
 */
#include "platform/portal_dialogs.h"

#include <dbus/dbus.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/utf8.h"

namespace zol::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
// The request itself is answered at once by a working portal; the user's choice takes as long
// as it takes.
constexpr int kReplyTimeoutMs = 5000;
// Also the longest a cancel waits to be noticed while the bus is quiet.
constexpr int kReadStepMs = 100;

// A private connection has to be closed before its last reference is dropped; libdbus does not do
// it on unref.
struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The session bus named by DBUS_SESSION_BUS_ADDRESS, else the per-user bus in XDG_RUNTIME_DIR;
// never a bus started on demand. Read at each call (libdbus's own look-up keeps the first one).
std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != 0) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == 0) return std::string();
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // Tested first so that a missing bus gives an empty address and not a failed connection
    // attempt. A runtime directory of /run/user/1000 gives unix:path=/run/user/1000/bus.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::string();
    return "unix:path=" + socket;
}

Connection openSessionBus() {
    // Makes libdbus set up its locks before the first connection. The static runs it once, even
    // when two threads arrive together.
    static const bool threads = dbus_threads_init_default() != 0;
    (void)threads;
    const std::string address = sessionBusAddress();
    if (address.empty()) return Connection();
    DBusError error;
    dbus_error_init(&error);
    // Private, so that runRequest can pop every message and close the connection without
    // disturbing other users of the bus in this process.
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (c == nullptr) {
        dbus_error_free(&error);
        return Connection();
    }
    // Owned from here on, so a failed registration closes it too.
    Connection connection(c);
    // Losing the bus must not end the process; the wait in runRequest notices it instead.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // Registration gives the connection its unique name, which requestPath needs, and must come
    // before any other call on the bus.
    if (!dbus_bus_register(c, &error)) {
        dbus_error_free(&error);
        return Connection();
    }
    return connection;
}

// Calls a method of the bus itself with one string argument and a boolean answer.
bool busAnswersTrue(DBusConnection* c, const char* method, const char* name) {
    Message call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method));
    if (!call) return false;
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(c, call.get(), kReplyTimeoutMs, &error));
    dbus_bool_t answer = FALSE;
    const bool ok = reply && dbus_message_get_args(reply.get(), &error, DBUS_TYPE_BOOLEAN, &answer, DBUS_TYPE_INVALID);
    // Freeing an error that was never set is allowed, so one call covers success and failure.
    dbus_error_free(&error);
    // A timeout, an error reply and a plain "no" all come out as false.
    return ok && answer;
}

// Finds a service that is not running but that the bus would start on its first call. Asking for
// the list does not start it.
bool nameActivatable(DBusConnection* c, const char* name) {
    Message call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListActivatableNames"));
    if (!call) return false;
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(c, call.get(), kReplyTimeoutMs, &error));
    dbus_error_free(&error);
    if (!reply) return false;
    DBusMessageIter it, names;
    if (!dbus_message_iter_init(reply.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return false;
    dbus_message_iter_recurse(&it, &names);
    while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
        const char* n = nullptr;
        // The string belongs to the reply, so it is compared while the reply is alive.
        dbus_message_iter_get_basic(&names, &n);
        if (n && std::string(n) == name) return true;
        dbus_message_iter_next(&names);
    }
    return false;
}

// One {sv} entry of the options dictionary.
void beginEntry(DBusMessageIter* dict, DBusMessageIter* entry, DBusMessageIter* variant, const char* key,
                const char* signature) {
    // Leaves two containers open, the variant inside the entry. The caller appends exactly one
    // value of the given signature to the variant and then calls endEntry; nothing else may be
    // written to the dictionary in between.
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, entry);
    dbus_message_iter_append_basic(entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(entry, DBUS_TYPE_VARIANT, signature, variant);
}

void endEntry(DBusMessageIter* dict, DBusMessageIter* entry, DBusMessageIter* variant) {
    // Inner container first: libdbus needs them closed in the reverse order of opening.
    dbus_message_iter_close_container(entry, variant);
    dbus_message_iter_close_container(dict, entry);
}

void addString(DBusMessageIter* dict, const char* key, const std::string& value) {
    DBusMessageIter entry, variant;
    beginEntry(dict, &entry, &variant, key, "s");
    // libdbus takes the address of the pointer, not the text itself. The text must be valid UTF-8.
    const char* v = value.c_str();
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &v);
    endEntry(dict, &entry, &variant);
}

void addBool(DBusMessageIter* dict, const char* key, bool value) {
    DBusMessageIter entry, variant;
    beginEntry(dict, &entry, &variant, key, "b");
    // libdbus reads a 32-bit value from this address, so the address of a C++ bool would not do.
    const dbus_bool_t v = value ? TRUE : FALSE;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &v);
    endEntry(dict, &entry, &variant);
}

// One filter as the portal takes it: (name, [(0, glob), ...]); "*.*" means every file.
void appendFilter(DBusMessageIter* array, const FileFilter& f) {
    DBusMessageIter filter, globs;
    dbus_message_iter_open_container(array, DBUS_TYPE_STRUCT, nullptr, &filter);
    const std::string name = utf32ToUtf8(f.name);
    const char* n = name.c_str();
    dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &n);
    dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &globs);
    std::string item;
    bool any = false;
    // The added ";" ends the last pattern like the others. "*.mp3; *.wav" gives "*.mp3" and
    // "*.wav": spaces are dropped wherever they stand, and an empty item between two semicolons is
    // skipped.
    for (char ch : utf32ToUtf8(f.patterns) + ";") {
        if (ch != ';') {
            if (ch != ' ') item += ch;
            continue;
        }
        if (item == "*.*") item = "*";
        if (!item.empty()) {
            DBusMessageIter glob;
            dbus_message_iter_open_container(&globs, DBUS_TYPE_STRUCT, nullptr, &glob);
            const dbus_uint32_t kind = 0;
            const char* g = item.c_str();
            dbus_message_iter_append_basic(&glob, DBUS_TYPE_UINT32, &kind);
            dbus_message_iter_append_basic(&glob, DBUS_TYPE_STRING, &g);
            dbus_message_iter_close_container(&globs, &glob);
            any = true;
        }
        item.clear();
    }
    // A filter without a usable pattern would match nothing, so it gets the glob for every file.
    if (!any) {
        DBusMessageIter glob;
        dbus_message_iter_open_container(&globs, DBUS_TYPE_STRUCT, nullptr, &glob);
        const dbus_uint32_t kind = 0;
        const char* g = "*";
        dbus_message_iter_append_basic(&glob, DBUS_TYPE_UINT32, &kind);
        dbus_message_iter_append_basic(&glob, DBUS_TYPE_STRING, &g);
        dbus_message_iter_close_container(&globs, &glob);
    }
    dbus_message_iter_close_container(&filter, &globs);
    dbus_message_iter_close_container(array, &filter);
}

void addFilters(DBusMessageIter* dict, const std::vector<FileFilter>& filters) {
    // The option is left out altogether when there is nothing to filter by.
    if (filters.empty()) return;
    DBusMessageIter entry, variant, array;
    // The variant's signature has to describe exactly what follows: an array of (name, globs)
    // structures. The array is opened with the same signature without its leading "a".
    beginEntry(dict, &entry, &variant, "filters", "a(sa(us))");
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &array);
    for (const FileFilter& f : filters) appendFilter(&array, f);
    dbus_message_iter_close_container(&variant, &array);
    endEntry(dict, &entry, &variant);
}

std::string requestToken() {
    static std::atomic<unsigned> counter{0};
    // The atomic increment gives each request in the process its own token, even from several
    // threads: zol1, zol2 and so on.
    return "zol" + std::to_string(++counter);
}

// The object path the portal gives the request: the sender's unique name without ':' and with
// '.' as '_', then the token.
std::string requestPath(DBusConnection* c, const std::string& token) {
    std::string sender = dbus_bus_get_unique_name(c) ? dbus_bus_get_unique_name(c) : "";
    // For the sender ":1.42" and the token "zol3" the path ends in "/request/1_42/zol3". A dot is
    // not allowed in an object path.
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string responseRule(const std::string& path) {
    // Matching on the path keeps out the answers to other requests.
    return "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'";
}

std::vector<std::wstring> urisOf(DBusMessageIter* results) {
    std::vector<std::wstring> paths;
    // Works on a copy, so the caller's iterator stays where it is. It must already stand inside
    // the dictionary, on the first entry.
    DBusMessageIter dict = *results;
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, variant, uris;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&entry, &key);
        // Steps from the key to its value; the type of each is tested before it is read, since the
        // contents come from another process.
        dbus_message_iter_next(&entry);
        if (key && std::string(key) == "uris" && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&entry, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_ARRAY) {
                dbus_message_iter_recurse(&variant, &uris);
                while (dbus_message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING) {
                    const char* uri = nullptr;
                    dbus_message_iter_get_basic(&uris, &uri);
                    const std::wstring path = pathFromFileUri(uri ? uri : "");
                    // URIs that are not local files give an empty path and are left out, so the
                    // result can be shorter than the portal's list.
                    if (!path.empty()) paths.push_back(path);
                    dbus_message_iter_next(&uris);
                }
            }
        }
        dbus_message_iter_next(&dict);
    }
    return paths;
}

// Sends the request and waits for its Response.
DialogResult runRequest(const char* method, const std::string& title,
                        const std::function<void(DBusMessageIter*)>& options) {
    // Returned unchanged whenever the request fails before an answer comes.
    DialogResult result;
    Connection bus = openSessionBus();
    if (!bus) return result;
    DBusConnection* c = bus.get();
    const std::string token = requestToken();
    std::string path = requestPath(c, token);
    DBusError error;
    dbus_error_init(&error);
    // The rule is in place before the request goes, so a quick answer is not missed; the
    // portal leaving the bus ends the wait.
    dbus_bus_add_match(c, responseRule(path).c_str(), &error);
    // Limited by arg0 to the portal's name, so owner changes of other services do not arrive and
    // the loop need not compare names.
    const std::string ownerRule = std::string("type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                  kPortalName + "'";
    dbus_bus_add_match(c, ownerRule.c_str(), &error);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        return result;
    }
    Message call(dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface, method));
    if (!call) return result;
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call.get(), &args);
    const char* parent = "";
    const char* t = title.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &t);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    // With this token the portal builds the same path that requestPath predicted, which makes the
    // early match rule fit.
    addString(&dict, "handle_token", token);
    addBool(&dict, "modal", true);
    // The caller's options have to be written while the dictionary is open, so the callback runs
    // here, before the call is sent.
    options(&dict);
    dbus_message_iter_close_container(&args, &dict);
    // Waits only for the request handle. A Response that arrives during this wait stays in the
    // connection's queue, and the loop below finds it.
    Message reply(dbus_connection_send_with_reply_and_block(c, call.get(), kReplyTimeoutMs, &error));
    if (!reply) {
        dbus_error_free(&error);
        return result;
    }
    const char* handle = nullptr;
    if (!dbus_message_get_args(reply.get(), &error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
        dbus_error_free(&error);
        return result;
    }
    // Older portals choose their own path.
    if (handle && path != handle) {
        // Copied because the handle points into the reply. From here on both the signal test and
        // Close use the portal's path.
        path = handle;
        dbus_bus_add_match(c, responseRule(path).c_str(), &error);
        dbus_error_free(&error);
    }
    // Waits up to one step for traffic and returns false once the bus connection is lost, which
    // ends the wait without an answer.
    while (dbus_connection_read_write(c, kReadStepMs)) {
        // Abandoned: the request is closed (the portal takes its dialog down) and whatever it
        // answers later goes unread.
        if (threadDialogCancelled()) {
            Message close(dbus_message_new_method_call(kPortalName, path.c_str(), "org.freedesktop.portal.Request", "Close"));
            if (close) {
                dbus_message_set_no_reply(close.get(), TRUE);
                dbus_connection_send(c, close.get(), nullptr);
                // Sending only queues the message; returning closes the connection, so it has to
                // be written out first.
                dbus_connection_flush(c);
            }
            result.outcome = DialogOutcome::Cancelled;
            return result;
        }
        // One read can bring in several messages, so the queue is emptied before the next wait.
        for (;;) {
            Message m(dbus_connection_pop_message(c));
            if (!m) break;
            if (dbus_message_is_signal(m.get(), "org.freedesktop.DBus", "NameOwnerChanged")) {
                const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
                // An empty new owner means the name was given up. The portal starting up also
                // raises this signal, but with a new owner, and is passed over.
                if (dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                          DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
                    newOwner != nullptr && *newOwner == 0)
                    return result;  // the portal went away: nothing answered
                continue;
            }
            if (!dbus_message_is_signal(m.get(), "org.freedesktop.portal.Request", "Response") ||
                path != (dbus_message_get_path(m.get()) ? dbus_message_get_path(m.get()) : ""))
                continue;
            DBusMessageIter it, results;
            dbus_uint32_t response = 2;
            if (!dbus_message_iter_init(m.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
                return result;
            dbus_message_iter_get_basic(&it, &response);
            // The answer for every code unless changed below: 1 stays Cancelled, and so does 0
            // when no local path came with it. Only 0 with at least one path becomes Chosen, which
            // portalSave relies on.
            result.outcome = DialogOutcome::Cancelled;
            if (response == 0 && dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
                dbus_message_iter_recurse(&it, &results);
                result.paths = urisOf(&results);
                if (!result.paths.empty()) result.outcome = DialogOutcome::Chosen;
            }
            // 1 is the user's cancel; 2 means the dialog ended some other way: the in-app picker
            // takes over.
            if (response == 2) result.outcome = DialogOutcome::Unavailable;
            return result;
        }
    }
    return result;
}

// Returns -1 for anything but a hex digit, so the decoder can tell a malformed escape from the
// digit 0.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::wstring pathFromFileUri(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return std::wstring();
    std::string rest = uri.substr(scheme.size());
    // "file://host/path": only the local host is ours.
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::wstring();
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::wstring();
    rest.erase(0, slash);
    std::string bytes;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must lie within the text before they are read. In "/a%20b" the "%" is at 2
        // and the size is 6, so 4 < 6 holds; the digits 2 and 0 give 32, a space. A malformed or
        // cut-off escape is kept as it stands.
        const int hi = rest[i] == '%' && i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else {
            bytes += rest[i];
        }
    }
    // Converted only once all bytes are decoded, because one character can span several escapes:
    // %C3%A9 is a single letter in UTF-8.
    return pathFromNative(bytes);
}

bool portalFileChooserPresent() {
    Connection bus = openSessionBus();
    if (!bus) return false;
    // A running portal is the cheap test; the list of activatable names is read only when nobody
    // owns the name. No dialog is requested.
    return busAnswersTrue(bus.get(), "NameHasOwner", kPortalName) || nameActivatable(bus.get(), kPortalName);
}

DialogResult portalOpen(const std::string& titleUtf8, bool pickFolders, bool multiSelect,
                        const std::vector<FileFilter>& filters) {
    // Capturing by reference is fine here: runRequest calls the function before it returns and
    // does not keep it.
    DialogResult r = runRequest("OpenFile", titleUtf8, [&](DBusMessageIter* dict) {
        addBool(dict, "multiple", multiSelect);
        // Filters describe files, so they are not sent when folders are picked.
        if (pickFolders) addBool(dict, "directory", true);
        else addFilters(dict, filters);
    });
    // Keeps the promise of a single path even if the portal answers with more.
    if (!multiSelect && r.paths.size() > 1) r.paths.resize(1);
    return r;
}

DialogResult portalSave(const std::string& titleUtf8, const std::wstring& suggestedName,
                        const FileFilter& filter, const std::wstring& defaultExtension) {
    DialogResult r = runRequest("SaveFile", titleUtf8, [&](DBusMessageIter* dict) {
        // Without a suggestion the option is left out and the portal decides what to show.
        if (!suggestedName.empty()) addString(dict, "current_name", utf32ToUtf8(suggestedName));
        addFilters(dict, {filter});
    });
    if (r.outcome != DialogOutcome::Chosen) return r;
    // Chosen guarantees at least one path, so this only ever cuts the list and the element used
    // next exists.
    r.paths.resize(1);
    addDefaultExtension(r.paths[0], defaultExtension);
    return r;
}

} // namespace zol::platform
