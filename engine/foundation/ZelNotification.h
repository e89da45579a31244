#pragma once
// The engine's notification of administrative events (diagnostic recording enabled 1102,
// stopped 1103, failed to write 1104, snapshot recorded 1101). It has no receiver in this
// system: building and sending one does nothing.
class ZelNotification {
public:
  ZelNotification(long number, const char *text1 = nullptr, const char *text2 = nullptr,
                  const char *text3 = nullptr, const char *text4 = nullptr, const char *text5 = nullptr,
                  const char *text6 = nullptr, const char *text7 = nullptr, const char *text8 = nullptr,
                  const char *text9 = nullptr);
  void send() const;
};
