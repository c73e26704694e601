// The demo members' area's own script, on every page.
//
// The server sends every page whole: the library's forms finished (each field named,
// ids unique, radio buttons labelled, what a refused form could not show put back),
// each message beside its field and the focus on the first of them (autofocus). What
// is left here is what only a browser can do: ask before a button with data-confirm
// sends its form.
(function () {
  'use strict';

  document.addEventListener('click', function (event) {
    var button = event.target.closest && event.target.closest('[data-confirm]');
    if (button && !window.confirm(button.getAttribute('data-confirm'))) event.preventDefault();
  });
})();
