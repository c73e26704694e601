// The demo members' area's own script, on every page.
//
// The server sends every page whole: the library's forms finished (each field named,
// ids unique, radio buttons labelled, what a refused form could not show put back) and
// each message beside its field. What is left here is what only a browser can do: move
// the focus to the first field a refused form has a message for, and ask before a
// button with data-confirm sends its form.
(function () {
  'use strict';

  // A button with data-confirm asks before its form is sent.
  function confirmButtons() {
    document.addEventListener('click', function (event) {
      var button = event.target.closest && event.target.closest('[data-confirm]');
      if (button && !window.confirm(button.getAttribute('data-confirm'))) event.preventDefault();
    });
  }

  // The first field with a message beside it (the server marks it: aria-describedby
  // naming the message) takes the focus, unless the page gave it to a field already.
  function focusFirstMessage() {
    var note = document.querySelector('.field-message[id^="message-"]');
    if (!note || (document.activeElement && document.activeElement !== document.body)) return;
    var field = document.querySelector('[aria-describedby="' + note.id + '"]');
    if (field) field.focus();
  }

  function start() {
    confirmButtons();
    focusFirstMessage();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
