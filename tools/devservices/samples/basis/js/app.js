// Entry page of the sample products: tries every VelmoRuntime call and lists the
// outcome on the page, so a person (or a test reading the DOM) sees what worked.
(function () {
  var liste = document.getElementById('ergebnisse');
  function zeige(text, fehler) {
    var li = document.createElement('li');
    li.textContent = text;
    if (fehler) li.className = 'fehler';
    liste.appendChild(li);
  }
  window.zeigeErgebnis = zeige;

  var rt = window.VelmoRuntime;
  if (!rt) {
    zeige('Kein VelmoRuntime gefunden – diese Seite läuft nur im Programm.', true);
    return;
  }

  function setze(id, wert) { document.getElementById(id).textContent = String(wert); }
  // The host fills these in shortly after the page has loaded.
  rt.getUserNumber(function (nummer) { setze('nutzer', nummer); });
  setTimeout(function () {
    rt.isTeacher(function (ja) { setze('lehrer', ja ? 'ja' : 'nein'); });
    rt.getServiceID(function (id) { setze('dienst', id); });
    rt.getShareUrl(function (url) { setze('teilen', url); });
    setze('pakete', JSON.stringify(rt.getInstalledArchives('') || []));
  }, 200);

  if (window.emosPropertiesEvent) window.emosPropertiesEvent({ seite: 'start' });

  var ablage = rt.storage().forProduct('{{DIENST_ID}}').dataStore('notizen');
  function an(id, fn) { document.getElementById(id).addEventListener('click', fn); }

  an('speichern', function () {
    var text = document.getElementById('notiz').value;
    ablage.set('notiz', { text: text, zeit: new Date().toISOString() }, function () {
      zeige('Gespeichert: ' + text);
    });
  });
  an('laden', function () {
    ablage.get('notiz', function (wert) {
      zeige(wert ? 'Geladen: ' + wert.text : 'Keine Notiz gespeichert.');
    });
  });
  an('drucken', function () {
    var bild = new URL('images/tafel.svg', location.href).href;
    rt.print('<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>Arbeitsblatt</title></head>' +
      '<body><h1>Arbeitsblatt: {{TITEL}}</h1><p>Name: ____________________</p>' +
      '<img src="' + bild + '" width="320" alt="Tafelbild"></body></html>');
    zeige('Druck angefordert.');
  });
  an('link', function () {
    rt.handleLink('https://example.org/', 'app');
    zeige('Webseite angefordert.');
  });
  an('pdf', function () {
    rt.handleLink(new URL('docs/arbeitsblatt.pdf', location.href).href, 'app');
    zeige('PDF angefordert.');
  });
  an('token', function () {
    rt.getUserAccessToken(function (token, status) {
      // Never show the token itself, only that one arrived.
      zeige('Zugangstoken: ' + (token ? token.length + ' Zeichen' : 'keines') + ', Status ' + status, !token);
    });
  });
  an('annotation', function () {
    rt.login(function (daten) {
      zeige('Notizdienst angemeldet: ' + daten.userSSO + ' / ' + daten.userId);
    }, function (fehler) {
      zeige('Notizdienst-Fehler ' + fehler.code + ': ' + fehler.message, true);
    });
  });
  an('popup', function () {
    window.open('popup.html', 'loesungen', 'width=480,height=360');
    zeige('Pop-up geöffnet.');
  });
  an('ende', function () { rt.exit(); });
})();
