// The update banner: d = {title, text, accept (null: no accept button), route, close_ms (null: stays)}.
// The program appends the call with the notice box and its data.
(function(noticeBox,d){
  var old=document.getElementById('ombe-update-banner');
  if(old)old.remove();
  var notice=noticeBox('ombe-update-banner',d.title,d.text,';max-height:180px;overflow:auto');
  var box=notice.box;
  notice.button(d.accept?'Plus tard':'Fermer',false).addEventListener('click',function(){box.remove();});
  if(d.accept){
    var ok=notice.button(d.accept,true);
    ok.addEventListener('click',function(){ok.disabled=true;ok.textContent='Préparation…';location.href=d.route;});
  }else if(d.close_ms!==null){
    setTimeout(function(){if(box.isConnected)box.remove();},d.close_ms);
  }
  (document.body||document.documentElement).appendChild(box);
})
