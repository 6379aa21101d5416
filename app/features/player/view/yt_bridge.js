// Injected into the video-site page's main frame before its own scripts: the page
// reports through window.palvoYt(message); each call's argument list travels as JSON
// over the web channel. Calls made before the channel is up are queued.
(function () {
  var queue = [];
  var host = null;
  window.palvoYt = function () {
    var json = JSON.stringify(Array.prototype.slice.call(arguments));
    if (host) host.post(json); else queue.push(json);
  };
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.palvoYtHost;
      var pending = queue;
      queue = [];
      pending.forEach(function (json) { host.post(json); });
    });
  }
  connect();
})();
