// Where the engine has no WebRTC: meeting pages, and pages whose attempt to start a call fails on
// the missing RTCPeerConnection, tell the user so and offer the meeting in the system's browser.
// d = {title, text, open, close, route, pair, prefixes, pages}; the program appends the call.
(function(d){
  if(typeof RTCPeerConnection!=='undefined')return;
  var closed=false;
  function meetingPage(){
    var path=location.pathname;
    for(var i=0;i<d.prefixes.length;i++)if(path.indexOf(d.prefixes[i])===0)return true;
    var query=new URLSearchParams(location.search);
    for(var j=0;j<d.pages.length;j++){
      var page=new URL(d.pages[j],location.href);
      if(page.pathname!==path)continue;
      var all=true;
      page.searchParams.forEach(function(value,name){if(query.getAll(name).indexOf(value)<0)all=false;});
      if(all)return true;
    }
    return false;
  }
  function show(){
    if(document.getElementById('ombe-call-notice'))return;
    if(!document.body&&document.readyState==='loading'){
      document.addEventListener('DOMContentLoaded',show,{once:true});
      return;
    }
    var box=document.createElement('div');
    box.id='ombe-call-notice';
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
    text.setAttribute('style','white-space:pre-wrap;opacity:.92');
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
    button(d.close,false).addEventListener('click',function(){closed=true;box.remove();});
    button(d.open,true).addEventListener('click',function(){
      location.href=d.route+'?'+d.pair+'='+encodeURIComponent(location.href);
    });
    (document.body||document.documentElement).appendChild(box);
  }
  function check(){if(!closed&&meetingPage())show();}
  function aboutCalls(x){return /RTCPeerConnection/.test(String(x&&x.message!==undefined?x.message:x));}
  addEventListener('error',function(e){if(aboutCalls(e.error||e.message))show();});
  addEventListener('unhandledrejection',function(e){if(aboutCalls(e.reason))show();});
  // Pages that change their address without loading a document.
  addEventListener('popstate',check);
  ['pushState','replaceState'].forEach(function(name){
    var original=history[name];
    history[name]=function(){var result=original.apply(this,arguments);check();return result;};
  });
  check();
})
