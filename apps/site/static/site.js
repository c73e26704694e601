// The demo members' area's own script, on every page.
//
// The library's forms are rows of three cells (marker, label, entry) without label
// elements; their markup is kept exactly as the library writes it. This script gives
// each input, select and text area of such a row an accessible name from the row's
// label cell (the telephone block's two-cell rows too), makes each radio button and its
// text a label, makes repeated ids unique, marks the inputs of rows whose marker is "*"
// as required, gives the fields whose kind their name tells an input type, a keyboard
// and autofill, names the library's images, shows each validation message beside its
// field, puts back what a refused form could not show again, and asks before a button
// with data-confirm sends its form.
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

  // A library's radio button is followed by its text ("Male"): the two become a label,
  // so the button is named by it and a click on the text selects it.
  function labelRadios() {
    document.querySelectorAll('input[type=radio]').forEach(function (radio) {
      var text = radio.nextSibling;
      if ((radio.labels && radio.labels.length) || !text || text.nodeType !== 3 || !clean(text.textContent)) return;
      var label = document.createElement('label');
      radio.parentNode.insertBefore(label, radio);
      label.appendChild(radio);
      label.appendChild(document.createTextNode(' ' + clean(text.textContent)));
      text.textContent = ' ';
    });
  }

  // Ids the library repeats (each telephone block's "main" and "TelType", both gender
  // buttons' "Gender") are made unique; the posted names stay as they are.
  function uniqueIds() {
    var seen = {};
    document.querySelectorAll('[id]').forEach(function (element) {
      var id = element.id;
      if (!seen[id]) {
        seen[id] = 1;
        return;
      }
      var n = seen[id] + 1;
      while (document.getElementById(id + '_' + n)) n += 1;
      seen[id] = n;
      element.id = id + '_' + n;
    });
  }

  // The telephone block's rows are two cells (label, entry): each field is named by its
  // row's label, the extension by its own.
  function nameTelephoneBlocks() {
    document.querySelectorAll('fieldset.telephone tr').forEach(function (row) {
      var cells = row.children;
      if (cells.length < 2 || row.parentElement.closest('td')) return;
      if (cells[0].querySelector('input, select, textarea')) return;
      var label = clean(cells[0].textContent);
      if (!label) return;
      cells[1].querySelectorAll('input:not([type=hidden]), select').forEach(function (field) {
        if (!field.hasAttribute('aria-label')) field.setAttribute('aria-label', ownLabel(field, cells[1]) || label);
      });
    });
  }

  // The keyboard and the browser's autofill for the fields whose kind their name tells.
  // In a form whose page checks every length (data-checked) the library's length limits
  // are lifted: the page refuses a value longer than its column and says so, where the
  // browser would cut it short unseen (the limits are often shorter than the column).
  var kinds = [
    [/^Title$/, {autocomplete: 'honorific-prefix'}],
    [/^Forenames?$/, {autocomplete: 'given-name'}],
    [/^Surname$/, {autocomplete: 'family-name'}],
    [/^Honours$/, {autocomplete: 'honorific-suffix'}],
    [/^Email(_\w+)?$/, {autocomplete: 'email', inputmode: 'email'}],
    [/^(Telephone|Fax)(_\w+)?$/, {type: 'tel', autocomplete: 'tel', inputmode: 'tel'}],
    [/^(Telephone|Fax)Ext(_\w+)?$/, {autocomplete: 'tel-extension', inputmode: 'tel'}],
    [/^(Telephone|Fax)Std(_\w+)?$/, {type: 'tel', autocomplete: 'tel-area-code', inputmode: 'tel'}],
    [/^Post_?[Cc]ode$/, {autocomplete: 'postal-code'}],
    [/^CompanyName$/, {autocomplete: 'organization'}],
    [/^oHeadCount$/, {inputmode: 'numeric'}],
    [/^NINumber$/, {autocomplete: 'off', autocapitalize: 'characters'}]
  ];

  function kindFields() {
    document.querySelectorAll('form[data-checked] input[maxlength]').forEach(function (field) {
      field.removeAttribute('maxlength');
    });
    document.querySelectorAll('form input[type=text]').forEach(function (field) {
      kinds.forEach(function (kind) {
        if (!kind[0].test(field.name)) return;
        Object.keys(kind[1]).forEach(function (attribute) {
          if (!field.hasAttribute(attribute) || attribute === 'type') field.setAttribute(attribute, kind[1][attribute]);
        });
      });
    });
  }

  // What a refused form could not show again (data-keep: the field's name and what was
  // typed) goes back in its field.
  function keepTyped() {
    document.querySelectorAll('[data-keep]').forEach(function (kept) {
      var typed = kept.getAttribute('data-typed');
      var fields = document.getElementsByName(kept.getAttribute('data-keep'));
      Array.prototype.forEach.call(fields, function (field) {
        if (field.type === 'radio' || field.type === 'checkbox') field.checked = field.value === typed;
        else if (field.type !== 'hidden' && fields.length === 1) field.value = typed;
      });
    });
  }

  // A button with data-confirm asks before its form is sent.
  function confirmButtons() {
    document.addEventListener('click', function (event) {
      var button = event.target.closest && event.target.closest('[data-confirm]');
      if (button && !window.confirm(button.getAttribute('data-confirm'))) event.preventDefault();
    });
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
    labelRadios();
    uniqueIds();
    nameTelephoneBlocks();
    kindFields();
    keepTyped();
    confirmButtons();
    nameFields();
    nameImages();
    placeMessages();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
