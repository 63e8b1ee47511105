// Where the engine has no WebRTC: meeting pages, and pages whose attempt to start a call fails on
// the missing RTCPeerConnection or that ask to share the screen, tell the user so and offer the
// meeting in the system's browser.
// d = {title, text, open, close, route, pair, prefixes, pages}; the program appends the call with
// the notice box and its data.
(function(noticeBox,d){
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
    var notice=noticeBox('ombe-call-notice',d.title,d.text,'');
    var box=notice.box;
    notice.button(d.close,false).addEventListener('click',function(){closed=true;box.remove();});
    notice.button(d.open,true).addEventListener('click',function(){
      location.href=d.route+'?'+d.pair+'='+encodeURIComponent(location.href);
    });
    (document.body||document.documentElement).appendChild(box);
  }
  function check(){if(!closed&&meetingPage())show();}
  // Sharing the screen is for calls too: refused at once, with the way out, rather than a question
  // whose answer could lead nowhere.
  function refuseSharing(){
    show();
    return Promise.reject(new DOMException(d.title,'NotAllowedError'));
  }
  // On the prototype: the engine may drop what is set on navigator.mediaDevices itself when it
  // collects that object's script wrapper.
  if(window.MediaDevices)MediaDevices.prototype.getDisplayMedia=refuseSharing;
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
