// Tracking script of the sample product. The program replaces this file by its
// own harmless stub before the product is opened; if the page still says
// "Tracking aktiv", the replacement did not happen. It never sends anything.
(function () {
  function melde(name) {
    return function () {
      window.__trackingAufrufe = (window.__trackingAufrufe || 0) + 1;
      if (window.zeigeErgebnis) window.zeigeErgebnis('Tracking aktiv: ' + name);
    };
  }
  ['emosPropertiesEvent', 'emos_userEvent1', 'emos_userEvent2', 'emosTargetEvent',
   'emosLeadEvent', 'emosCustomEvent', 'emosUserEvent', 'emosBuyEvent',
   'emosFreeEvent', 'emos_submitFormData'].forEach(function (name) {
    window[name] = melde(name);
  });
})();
