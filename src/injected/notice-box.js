// The program's notices in a page (update banner, call notice): one look, texts set as text.
// Returns the box, not yet in the page, and a function that adds a button to it.
(function(id,title,message,textStyle){
  var box=document.createElement('div');
  box.id=id;
  box.setAttribute('role','alertdialog');
  box.setAttribute('aria-live','assertive');
  box.setAttribute('style','position:fixed;right:18px;bottom:18px;z-index:2147483000;max-width:400px;'+
    'padding:16px 18px;border-radius:14px;background:#0b2854;color:#fff;'+
    'font:14px/1.45 system-ui,-apple-system,Segoe UI,sans-serif;box-shadow:0 14px 40px rgba(0,0,0,.35);'+
    'border-left:5px solid #d96a32');
  var heading=document.createElement('strong');
  heading.textContent=title;
  heading.setAttribute('style','display:block;font-size:15px;margin-bottom:4px');
  box.appendChild(heading);
  var text=document.createElement('div');
  text.textContent=message;
  text.setAttribute('style','white-space:pre-wrap;opacity:.92'+textStyle);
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
  return {box:box,button:button};
})
