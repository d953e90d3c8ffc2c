#include "chat_stub_routes.h"

namespace sim {

namespace {

const char* const kChatwootSdk = R"JS(
window.chatwootSDK = { run: function (options) {
  window.$chatwoot = {
    toggle: function (state) { window.__stubChatOpen = state; },
    setCustomAttributes: function (attributes) { window.__stubChatAttributes = attributes; },
    setUser: function (id, user) {
      window.__stubChatUser = id;
      var greeting = document.getElementById('stub-chat-greeting');
      if (greeting) { greeting.textContent = 'Hello ' + user.name + ', how can we help?'; }
    }
  };
  var screen = document.createElement('div');
  screen.id = 'stub-chat';
  screen.setAttribute('style', 'position:fixed;top:0;left:0;right:0;bottom:0;background:#fff;' +
    'font:15px sans-serif;color:#1c1c1e;padding:24px;z-index:100000');
  var greeting = document.createElement('p');
  greeting.id = 'stub-chat-greeting';
  greeting.textContent = 'Hello, how can we help?';
  var bubble = document.createElement('p');
  bubble.setAttribute('style', 'background:#e9e9eb;border-radius:14px;padding:10px 14px;display:inline-block');
  bubble.textContent = '\u4f60\u597d\uff0c\u8bf7\u95ee\u6709\u4ec0\u4e48\u53ef\u4ee5\u5e2e\u60a8\uff1f';
  var input = document.createElement('input');
  input.id = 'stub-chat-input';
  input.setAttribute('placeholder', 'Type a message');
  input.setAttribute('style', 'position:fixed;left:16px;right:16px;bottom:16px;padding:10px;' +
    'border:1px solid #c7c7cc;border-radius:18px;font:15px sans-serif');
  screen.appendChild(greeting);
  screen.appendChild(bubble);
  screen.appendChild(input);
  document.body.appendChild(screen);
  window.__stubChatToken = options.websiteToken;
  window.dispatchEvent(new Event('chatwoot:ready'));
} };
)JS";

} // namespace

std::optional<PanelReply> chatStubScript(const QString& path)
{
    if (path != QLatin1String("/packs/js/sdk.js"))
        return std::nullopt;
    PanelReply reply;
    reply.status = 200;
    reply.contentType = "application/javascript";
    reply.body = kChatwootSdk;
    return reply;
}

} // namespace sim
