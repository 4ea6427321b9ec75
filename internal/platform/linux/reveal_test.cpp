// The file manager call, against a private session bus with a stand-in file manager that
// answers org.freedesktop.FileManager1.ShowItems.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "internal/platform/platform.h"
#include "tests/support/temp_dir.h"

namespace corvalith::platform {
namespace {

namespace fs = std::filesystem;

// Introspection data for the single interface; serve passes interfaces[0] of the parsed node to
// the object registration.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

// A dbus-daemon of our own, ended with the test.
class PrivateBus {
 public:
  // The daemon listens on a socket file named "bus" in the given folder. If exec fails, the child
  // leaves with _exit(127) without running the parent's exit handlers. The parent polls up to 100
  // times 20 ms, about 2 s, for the socket and goes on either way.
  explicit PrivateBus(const fs::path& folder) {
    address_ = "unix:path=" + (folder / "bus").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", ("--address=" + address_).c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(folder / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // pid_ stays -1 when fork failed; otherwise the daemon is stopped and reaped so no zombie
  // outlives the test.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// Owns the file manager's name and hands the first ShowItems call's URIs to the test.
class StandInFileManager {
 public:
  // Blocks until serve has registered the object, requested the name and created the loop, so the
  // test's call finds the name owned and the destructor sees loop_ set.
  explicit StandInFileManager(const std::string& address) {
    thread_ = std::thread([this, address] { serve(address); });
    ready_.get_future().wait();
  }
  ~StandInFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  // Callable once; a second get_future on the same promise throws.
  std::future<std::vector<std::string>> shown() { return shown_.get_future(); }

 private:
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // Pushing a private context as thread default makes the connection's method calls dispatch on
    // this thread's loop.
    g_main_context_push_thread_default(context);
    // The flags make this a message-bus client that authenticates and registers with the daemon.
    // Errors are ignored: with a null connection or node nothing is registered, but the loop still
    // runs, so the constructor returns.
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          GVariantIter* iter = nullptr;
          const char* startup = nullptr;
          // "&s" borrows the startup id from parameters, while the array comes out as a newly
          // allocated iterator that must be freed.
          g_variant_get(parameters, "(as&s)", &iter, &startup);
          std::vector<std::string> uris;
          const char* uri = nullptr;
          while (g_variant_iter_loop(iter, "&s", &uri)) uris.push_back(uri);
          g_variant_iter_free(iter);
          static_cast<StandInFileManager*>(self)->shown_.set_value(uris);
          // A null value replies with an empty tuple, which the caller sees as a non-null reply
          // and therefore success.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    if (connection && node) {
      g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // Flags 0 with the default timeout; the reply is discarded and the result of the request is
      // not checked.
      GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    loop_ = g_main_loop_new(context, FALSE);
    ready_.set_value();
    g_main_loop_run(loop_);
    // Cleanup runs after the destructor quits the loop, releasing the object registration's data
    // before the context is popped.
    g_main_loop_unref(loop_);
    if (node) g_dbus_node_info_unref(node);
    if (connection) g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::promise<void> ready_;
  std::promise<std::vector<std::string>> shown_;
};

TEST(Reveal, AsksTheFileManagerToShowTheFileSelected) {
  // Skips when dbus-daemon is not on PATH.
  if (std::system("command -v dbus-daemon > /dev/null") != 0) GTEST_SKIP() << "no dbus-daemon";
  testing::TempDir dir;
  auto file = dir.write("a b.txt", "x");
  PrivateBus bus(dir.path());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  StandInFileManager manager(bus.address());
  auto shown = manager.shown();

  // The "." segment and the space check that the path is normalized and escaped before it is sent.
  ASSERT_TRUE(systemPlatform().revealInFolder(dir.path() / "." / "a b.txt"));
  ASSERT_EQ(shown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  // The expected URI is the written file's path converted the same way, so both sides must agree
  // exactly.
  EXPECT_EQ(shown.get(), std::vector<std::string>{uri});
  g_free(uri);
}

}  // namespace
}  // namespace corvalith::platform
