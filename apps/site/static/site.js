// The demo members' area's own script, on every page.
//
// The library's forms are rows of three cells (marker, label, entry) without label
// elements; their markup is kept exactly as the library writes it. This script gives
// each input, select and text area of such a row an accessible name from the row's
// label cell, marks the inputs of rows whose marker is "*" as required, names the
// library's images, and shows each validation message beside its field.
(function () {
  'use strict';

  function clean(text) {
    return text.replace(/\u00a0/g, ' ').replace(/\s+/g, ' ').trim().replace(/\s*:$/, '');
  }

  // A box in a table of its own inside the entry cell (the telephone block's extension)
  // is named by the text of the cell before it, when that cell holds only text.
  function ownLabel(field, entry) {
    var cell = field.closest('td');
    if (!cell || cell === entry) return '';
    var before = cell.previousElementSibling;
    if (!before || before.querySelector('input, select, textarea')) return '';
    return clean(before.textContent);
  }

  function nameFields() {
    var previous = '';
    var line = 1;
    document.querySelectorAll('tr').forEach(function (row) {
      var cells = row.children;
      if (cells.length < 3 || !cells[1].classList.contains('Text')) return;
      if (row.parentElement.closest('td')) return;  // a table inside an entry (the telephone block's)
      var label = clean(cells[1].textContent);
      cells[0].classList.add('marker');
      if (!label) cells[1].classList.add('blank-label');
      if (label) {
        previous = label;
        line = 1;
      } else if (previous) {
        line += 1;  // an unlabelled row after a labelled one: its next line
        label = previous + ' line ' + line;
      }
      var required = cells[0].textContent.trim() === '*';
      cells[2].querySelectorAll('input:not([type=hidden]), select, textarea').forEach(function (field) {
        var labelled = field.hasAttribute('aria-label') || (field.labels && field.labels.length);
        if (label && !labelled && field.type !== 'button' && field.type !== 'submit') {
          field.setAttribute('aria-label', ownLabel(field, cells[2]) || label);
        }
        if (required) field.setAttribute('aria-required', 'true');
      });
    });
  }

  function nameImages() {
    document.querySelectorAll('img').forEach(function (img) {
      if (img.hasAttribute('alt')) return;
      var src = img.getAttribute('src') || '';
      if (/padlock\.gif$/.test(src)) img.setAttribute('alt', img.getAttribute('title') || 'Read only');
      else if (/tickbox_on\.gif$/.test(src)) img.setAttribute('alt', 'Yes');
      else img.setAttribute('alt', '');
    });
  }

  // A message tied to a field (data-field, the field's name) is repeated beside the
  // field, which is marked invalid and described by it.
  function placeMessages() {
    document.querySelectorAll('[data-field]').forEach(function (item, index) {
      var field = document.getElementsByName(item.getAttribute('data-field'))[0];
      if (!field || field.type === 'hidden') return;
      var id = 'message-' + index;
      var note = document.createElement('span');
      note.className = 'field-message';
      note.id = id;
      note.textContent = item.textContent;
      field.insertAdjacentElement('afterend', note);
      field.setAttribute('aria-invalid', 'true');
      field.setAttribute('aria-describedby', id);
      if (index === 0) field.focus();
    });
  }

  function start() {
    nameFields();
    nameImages();
    placeMessages();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
