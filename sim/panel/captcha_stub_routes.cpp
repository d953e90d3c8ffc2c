#include "captcha_stub_routes.h"

namespace sim {

namespace {

PanelReply script(const char* source)
{
    PanelReply reply;
    reply.status = 200;
    reply.contentType = "application/javascript";
    reply.body = source;
    return reply;
}

const char* const kTurnstile = R"js((function () {
  window.turnstile = {
    render: function (selector, options) {
      var key = options.sitekey;
      if (key === 'stub-silent') { return; }
      if (key === 'stub-navigate') { window.location.href = new URL('/captcha-stub/landing', self.src).href; return; }
      setTimeout(function () {
        if (key === 'stub-error') { options['error-callback'](); } else { options.callback('stub-token:' + key); }
      }, 0);
    }
  };
  var self = document.currentScript;
  var match = /[?&]onload=([A-Za-z_][A-Za-z0-9_]*)/.exec(self ? self.src : '');
  if (match && typeof window[match[1]] === 'function') { window[match[1]](); }
})();
)js";

const char* const kRecaptcha = R"js((function () {
  window.grecaptcha = {
    ready: function (f) { setTimeout(f, 0); },
    execute: function (key) {
      if (key === 'stub-error') { return Promise.reject(new Error('stub')); }
      return new Promise(function (resolve) { if (key !== 'stub-silent') { resolve('stub-v3:' + key); } });
    }
  };
  function renderAll() {
    var boxes = document.querySelectorAll('.g-recaptcha');
    for (var i = 0; i < boxes.length; i++) {
      var key = boxes[i].getAttribute('data-sitekey');
      var ok = window[boxes[i].getAttribute('data-callback')];
      var err = window[boxes[i].getAttribute('data-error-callback')];
      if (key === 'stub-silent') { continue; }
      if (key === 'stub-error') { if (err) { err(); } } else if (ok) { ok('stub-v2:' + key); }
    }
  }
  if (document.readyState === 'loading') { document.addEventListener('DOMContentLoaded', renderAll); }
  else { setTimeout(renderAll, 0); }
})();
)js";

// A page elsewhere that claims a token on arrival.
const char* const kLanding = "<!DOCTYPE html><html><body><script>"
                             "window.captchaPending = { ok: true, token: 'from-elsewhere' };"
                             "</script></body></html>";

} // namespace

std::optional<PanelReply> captchaStubScript(const QString& path)
{
    if (path == QLatin1String("/turnstile/v0/api.js"))
        return script(kTurnstile);
    if (path == QLatin1String("/recaptcha/api.js"))
        return script(kRecaptcha);
    if (path == QLatin1String("/captcha-stub/landing")) {
        PanelReply reply = script(kLanding);
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    }
    return std::nullopt;
}

} // namespace sim
