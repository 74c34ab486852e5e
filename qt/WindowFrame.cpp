#include "qt/WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(TELVARO_HAVE_XCB) && QT_CONFIG(xcb)

#include <xcb/xcb.h>

#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How long a window manager that says it estimates frames may take to answer.
constexpr auto kFrameAnswerLimit = 200ms;
constexpr auto kFrameAnswerPoll = 2ms;

// _MOTIF_WM_HINTS fields (Motif's MwmUtil.h).
constexpr std::uint32_t kHintsFunctions = 1U << 0;
constexpr std::uint32_t kHintsDecorations = 1U << 1;
constexpr std::uint32_t kFunctionMove = 1U << 2;
constexpr std::uint32_t kFunctionMinimize = 1U << 3;
constexpr std::uint32_t kFunctionClose = 1U << 5;
constexpr std::uint32_t kDecorBorder = 1U << 1;
constexpr std::uint32_t kDecorTitle = 1U << 3;
constexpr std::uint32_t kDecorMenu = 1U << 4;
constexpr std::uint32_t kDecorMinimize = 1U << 5;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* Connection() {
  const auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<std::uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t count) {
  const Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, count), nullptr),
      &std::free);
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t Root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

bool WindowManagerEstimatesFrames(xcb_connection_t* c) {
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  for (std::uint32_t atom : Cardinals(c, Root(c), Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096)) {
    if (atom == request) return true;
  }
  return false;
}

}  // namespace

void OfferFixedFrame(QWidget* window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const Qt::WindowFlags flags = window->windowFlags();
  std::uint32_t functions = kFunctionMove;
  std::uint32_t decorations = kDecorBorder | kDecorTitle;
  if (flags.testFlag(Qt::WindowSystemMenuHint)) decorations |= kDecorMenu;
  if (flags.testFlag(Qt::WindowMinimizeButtonHint)) {
    functions |= kFunctionMinimize;
    decorations |= kDecorMinimize;
  }
  if (flags.testFlag(Qt::WindowCloseButtonHint)) functions |= kFunctionClose;
  // Qt always offers resizing with resize handles here, fixed size or not.
  const std::array<std::uint32_t, 5> hints{kHintsFunctions | kHintsDecorations, functions,
                                           decorations, 0, 0};
  const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, hints.size(), hints.data());

  const QString iconText = window->windowIconText();
  if (!iconText.isEmpty()) {
    const bool latin1 = std::all_of(iconText.begin(), iconText.end(),
                                    [](QChar ch) { return ch.unicode() < 0x100; });
    const QByteArray bytes = latin1 ? iconText.toLatin1() : iconText.toUtf8();
    const xcb_atom_t type = latin1 ? xcb_atom_t{XCB_ATOM_STRING} : Atom(c, "UTF8_STRING");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME, type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.constData());
  }
  xcb_flush(c);
}

QMargins ExpectedFrameMargins(QWidget* window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return {};
  if (!WindowManagerEstimatesFrames(c)) return {};
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = id;
  request.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  xcb_send_event(c, 0, Root(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  // The answer is a property on the window; Qt's event loop need not run for it.
  for (auto waited = 0ms; waited < kFrameAnswerLimit; waited += kFrameAnswerPoll) {
    const std::vector<std::uint32_t> ltrb = Cardinals(c, id, extents, XCB_ATOM_CARDINAL, 4);
    if (ltrb.size() == 4) {
      return QMargins(static_cast<int>(ltrb[0]), static_cast<int>(ltrb[2]),
                      static_cast<int>(ltrb[1]), static_cast<int>(ltrb[3]));
    }
    QThread::msleep(static_cast<unsigned long>(kFrameAnswerPoll.count()));
  }
  return {};
}

#else

void OfferFixedFrame(QWidget* /*window*/) {}

QMargins ExpectedFrameMargins(QWidget* /*window*/) {
  return {};
}

#endif
