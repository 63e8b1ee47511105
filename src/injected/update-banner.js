// The update banner: d = {title, text, accept (null: no accept button), route, close_ms (null: stays)}.
// Texts are set as text; the program appends the call with its data.
(function(d){
  var old=document.getElementById('ombe-update-banner');
  if(old)old.remove();
  var box=document.createElement('div');
  box.id='ombe-update-banner';
  box.setAttribute('role','alertdialog');
  box.setAttribute('aria-live','assertive');
  box.setAttribute('style','position:fixed;right:18px;bottom:18px;z-index:2147483000;max-width:400px;'+
    'padding:16px 18px;border-radius:14px;background:#0b2854;color:#fff;'+
    'font:14px/1.45 system-ui,-apple-system,Segoe UI,sans-serif;box-shadow:0 14px 40px rgba(0,0,0,.35);'+
    'border-left:5px solid #d96a32');
  var title=document.createElement('strong');
  title.textContent=d.title;
  title.setAttribute('style','display:block;font-size:15px;margin-bottom:4px');
  box.appendChild(title);
  var text=document.createElement('div');
  text.textContent=d.text;
  text.setAttribute('style','white-space:pre-wrap;opacity:.92;max-height:180px;overflow:auto');
  box.appendChild(text);
  var row=document.createElement('div');
  row.setAttribute('style','display:flex;gap:8px;justify-content:flex-end;margin-top:12px');
  box.appendChild(row);
  function button(label,primary){
    var b=document.createElement('button');
    b.type='button';
    b.textContent=label;
    b.setAttribute('style','border:0;border-radius:999px;padding:8px 16px;font:inherit;font-weight:700;cursor:pointer;'+
      (primary?'background:#d96a32;color:#fff':'background:rgba(255,255,255,.14);color:#fff'));
    row.appendChild(b);
    return b;
  }
  button(d.accept?'Plus tard':'Fermer',false).addEventListener('click',function(){box.remove();});
  if(d.accept){
    var ok=button(d.accept,true);
    ok.addEventListener('click',function(){ok.disabled=true;ok.textContent='Préparation…';location.href=d.route;});
  }else if(d.close_ms!==null){
    setTimeout(function(){if(box.isConnected)box.remove();},d.close_ms);
  }
  (document.body||document.documentElement).appendChild(box);
})
