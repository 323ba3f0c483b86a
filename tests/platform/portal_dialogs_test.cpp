// The desktop portal's file chooser against a stand-in portal on a private session bus: a real
// dbus-daemon started by the test, the stand-in owning org.freedesktop.portal.Desktop on its own
// connection and thread, so the program's request and its Response go through the daemon.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/portal_dialogs.h"

namespace {

using zol::platform::DialogOutcome;
using zol::platform::FileFilter;

// What the stand-in answers and what it saw.
struct StandIn {
    enum class Mode { Choose, Cancel, LeaveTheBus, NeverAnswer } mode = Mode::Choose;
    std::atomic<bool> closed{false};  // the request's Close came
    std::vector<std::string> uris;
    std::mutex mutex;
    std::string method, title, currentName;
    bool multiple = false, directory = false;
    std::vector<std::string> filterNames, globs;
};

std::string stringOf(DBusMessageIter* it) {
    const char* s = nullptr;
    if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(it, &s);
    return s ? s : "";
}

// Reads the options dictionary of a request.
void readOptions(DBusMessageIter* dict, StandIn& seen, std::string& token) {
    while (dbus_message_iter_get_arg_type(dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, value;
        dbus_message_iter_recurse(dict, &entry);
        const std::string key = stringOf(&entry);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        if (key == "handle_token") token = stringOf(&value);
        if (key == "current_name") seen.currentName = stringOf(&value);
        if (key == "multiple" || key == "directory") {
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(&value, &b);
            (key == "multiple" ? seen.multiple : seen.directory) = b != 0;
        }
        if (key == "filters") {
            DBusMessageIter filters, filter, globs, glob;
            dbus_message_iter_recurse(&value, &filters);
            while (dbus_message_iter_get_arg_type(&filters) == DBUS_TYPE_STRUCT) {
                dbus_message_iter_recurse(&filters, &filter);
                seen.filterNames.push_back(stringOf(&filter));
                dbus_message_iter_next(&filter);
                dbus_message_iter_recurse(&filter, &globs);
                while (dbus_message_iter_get_arg_type(&globs) == DBUS_TYPE_STRUCT) {
                    dbus_message_iter_recurse(&globs, &glob);
                    dbus_message_iter_next(&glob);
                    seen.globs.push_back(stringOf(&glob));
                    dbus_message_iter_next(&globs);
                }
                dbus_message_iter_next(&filters);
            }
        }
        dbus_message_iter_next(dict);
    }
}

void sendResponse(DBusConnection* c, const std::string& path, dbus_uint32_t code, const std::vector<std::string>& uris) {
    DBusMessage* signal = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    DBusMessageIter args, dict, entry, variant, array;
    dbus_message_iter_init_append(signal, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "uris";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
    for (const std::string& u : uris) {
        const char* s = u.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &s);
    }
    dbus_message_iter_close_container(&variant, &array);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(&args, &dict);
    dbus_connection_send(c, signal, nullptr);
    dbus_message_unref(signal);
    dbus_connection_flush(c);
}

class PortalDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // A bus of the session kind without service folders: nothing on it is started on demand,
        // so a desktop portal installed on the machine never answers in place of the stand-in.
        config = std::string(::testing::TempDir()) + "zol_portal_bus_" + std::to_string(::getpid()) + ".conf";
        {
            std::FILE* f = std::fopen(config.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n",
                       f);
            std::fclose(f);
        }
        const std::string command =
            "dbus-daemon --config-file='" + config + "' --fork --print-address=1 --print-pid=1 2>/dev/null";
        std::FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char line[512] = {0};
        if (std::fgets(line, sizeof line, out)) address = line;
        if (std::fgets(line, sizeof line, out)) daemonPid = std::atoi(line);
        ::pclose(out);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (old) savedAddress = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        stopStandIn();
        if (daemonPid > 0) ::kill(daemonPid, SIGTERM);
        std::remove(config.c_str());
        if (savedAddress) ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Starts the stand-in and returns once it owns the portal's name.
    void startStandIn() {
        std::atomic<bool> owned{false};
        thread = std::thread([this, &owned] {
            DBusError error;
            dbus_error_init(&error);
            DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
            if (!c || !dbus_bus_register(c, &error)) {
                dbus_error_free(&error);
                owned = true;
                return;
            }
            dbus_bus_request_name(c, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
            owned = true;
            while (!stop && dbus_connection_read_write(c, 20)) {
                DBusMessage* m = dbus_connection_pop_message(c);
                if (!m) continue;
                if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close")) standIn.closed = true;
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                    std::string(dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "") ==
                        "org.freedesktop.portal.FileChooser") {
                    std::string token;
                    {
                        std::lock_guard<std::mutex> lock(standIn.mutex);
                        standIn.method = dbus_message_get_member(m);
                        DBusMessageIter args, dict;
                        dbus_message_iter_init(m, &args);
                        dbus_message_iter_next(&args);
                        standIn.title = stringOf(&args);
                        dbus_message_iter_next(&args);
                        dbus_message_iter_recurse(&args, &dict);
                        readOptions(&dict, standIn, token);
                    }
                    std::string sender = dbus_message_get_sender(m) + 1;
                    for (char& ch : sender)
                        if (ch == '.') ch = '_';
                    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    const char* p = path.c_str();
                    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
                    dbus_connection_send(c, reply, nullptr);
                    dbus_message_unref(reply);
                    dbus_connection_flush(c);
                    if (standIn.mode == StandIn::Mode::NeverAnswer) {
                        // The request is taken and never answered.
                    } else if (standIn.mode == StandIn::Mode::LeaveTheBus) {
                        dbus_bus_release_name(c, "org.freedesktop.portal.Desktop", &error);
                        dbus_connection_flush(c);
                    } else {
                        sendResponse(c, path, standIn.mode == StandIn::Mode::Choose ? 0 : 1,
                                     standIn.mode == StandIn::Mode::Choose ? standIn.uris
                                                                          : std::vector<std::string>{});
                    }
                }
                dbus_message_unref(m);
            }
            dbus_error_free(&error);
            dbus_connection_close(c);
            dbus_connection_unref(c);
        });
        while (!owned) std::this_thread::yield();
    }
    void stopStandIn() {
        stop = true;
        if (thread.joinable()) thread.join();
    }

    std::string config, address;
    int daemonPid = -1;
    std::optional<std::string> savedAddress;
    StandIn standIn;
    std::thread thread;
    std::atomic<bool> stop{false};
};

TEST_F(PortalDialogs, PresentOnlyWhenTheBusHasTheFileChooser) {
    EXPECT_FALSE(zol::platform::portalFileChooserPresent());
    startStandIn();
    EXPECT_TRUE(zol::platform::portalFileChooserPresent());
}

TEST_F(PortalDialogs, OpenFileSendsTheRequestAndReadsTheChosenUris) {
    standIn.uris = {"file:///tmp/con%20espacio.wav", "file:///tmp/caf%C3%A9%0Anueva.mp3", "file:///tmp/raro%FF.ogg"};
    startStandIn();
    const std::vector<FileFilter> filters = {{L"Audio (MP3, WAV)", L"*.mp3;*.wav"}, {L"Todos los archivos", L"*.*"}};
    const auto r = zol::platform::portalOpen("Abrir", false, true, filters);
    ASSERT_EQ(r.outcome, DialogOutcome::Chosen);
    const std::vector<std::wstring> expected = {L"/tmp/con espacio.wav", L"/tmp/caf\u00e9\nnueva.mp3",
                                                L"/tmp/raro\xDCFF.ogg"};
    EXPECT_EQ(r.paths, expected);
    std::lock_guard<std::mutex> lock(standIn.mutex);
    EXPECT_EQ(standIn.method, "OpenFile");
    EXPECT_EQ(standIn.title, "Abrir");
    EXPECT_TRUE(standIn.multiple);
    EXPECT_FALSE(standIn.directory);
    EXPECT_EQ(standIn.filterNames, (std::vector<std::string>{"Audio (MP3, WAV)", "Todos los archivos"}));
    EXPECT_EQ(standIn.globs, (std::vector<std::string>{"*.mp3", "*.wav", "*"}));
}

TEST_F(PortalDialogs, OneFileOrAFolder) {
    standIn.uris = {"file:///tmp/a", "file:///tmp/b"};
    startStandIn();
    const auto one = zol::platform::portalOpen("Elegir carpeta", true, false, {});
    ASSERT_EQ(one.outcome, DialogOutcome::Chosen);
    EXPECT_EQ(one.paths, std::vector<std::wstring>{L"/tmp/a"});
    std::lock_guard<std::mutex> lock(standIn.mutex);
    EXPECT_TRUE(standIn.directory);
    EXPECT_FALSE(standIn.multiple);
}

TEST_F(PortalDialogs, SaveFileSuggestsTheNameAndAddsTheExtension) {
    standIn.uris = {"file:///tmp/mi%20lista"};
    startStandIn();
    const auto r = zol::platform::portalSave("Guardar como", L"Sesi\u00f3n.m3u8", {L"Lista M3U8", L"*.m3u8"}, L"m3u8");
    ASSERT_EQ(r.outcome, DialogOutcome::Chosen);
    EXPECT_EQ(r.paths, std::vector<std::wstring>{L"/tmp/mi lista.m3u8"});
    std::lock_guard<std::mutex> lock(standIn.mutex);
    EXPECT_EQ(standIn.method, "SaveFile");
    EXPECT_EQ(standIn.currentName, "Sesi\xC3\xB3n.m3u8");
}

TEST_F(PortalDialogs, TheUsersCancelIsACancel) {
    standIn.mode = StandIn::Mode::Cancel;
    startStandIn();
    EXPECT_EQ(zol::platform::portalOpen("Abrir", false, false, {}).outcome, DialogOutcome::Cancelled);
}

// A portal that leaves the bus without answering: the caller falls back to another dialog.
TEST_F(PortalDialogs, APortalThatGoesAwayIsUnavailable) {
    standIn.mode = StandIn::Mode::LeaveTheBus;
    startStandIn();
    EXPECT_EQ(zol::platform::portalOpen("Abrir", false, false, {}).outcome, DialogOutcome::Unavailable);
}

// A portal that takes the request and never answers: abandoning the dialog closes the request
// and the call ends as a cancel.
TEST_F(PortalDialogs, AnAbandonedRequestIsClosedAndCancelled) {
    standIn.mode = StandIn::Mode::NeverAnswer;
    startStandIn();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> done{false};
    zol::platform::DialogResult result;
    std::thread worker([&] {
        zol::platform::setThreadDialogCancel(cancel);
        result = zol::platform::portalOpen("Abrir", false, false, {});
        done = true;
    });
    const auto asked = [&] {
        std::lock_guard<std::mutex> lock(standIn.mutex);
        return standIn.method == "OpenFile";
    };
    for (int i = 0; i < 1000 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asked());
    EXPECT_FALSE(done.load());
    cancel->store(true);
    worker.join();
    EXPECT_EQ(result.outcome, DialogOutcome::Cancelled);
    for (int i = 0; i < 1000 && !standIn.closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(standIn.closed.load());
}

TEST_F(PortalDialogs, NoPortalOnTheBusIsUnavailable) {
    EXPECT_EQ(zol::platform::portalOpen("Abrir", false, false, {}).outcome, DialogOutcome::Unavailable);
}

TEST(FileUris, Table) {
    struct Case { const char* uri; std::wstring path; };
    const Case cases[] = {
        {"file:///home/u/a.wav", L"/home/u/a.wav"},
        {"file://localhost/home/u/a.wav", L"/home/u/a.wav"},
        {"file:///a%2", L"/a%2"},
        {"file:///a%zz", L"/a%zz"},
        {"file://otro/home/a.wav", L""},
        {"https://x/a.wav", L""},
        {"file://", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(zol::platform::pathFromFileUri(c.uri), c.path) << c.uri;
}

}  // namespace
