// Frames whose origin is not the page's may not capture: the engine asks the program without
// saying which frame wants the devices, and the question names the page's own server.
(function(){
  if(window===top)return;
  try{if(top.location.origin===location.origin)return;}catch(error){}
  function refused(){return new DOMException('Refusé par Vesk : ce cadre vient d’un autre site.','NotAllowedError');}
  function refuse(){return Promise.reject(refused());}
  var devices=window.MediaDevices&&MediaDevices.prototype;
  if(devices)['getUserMedia','getDisplayMedia'].forEach(function(name){
    if(name in devices)Object.defineProperty(devices,name,{value:refuse,writable:false,configurable:false});
  });
  ['getUserMedia','webkitGetUserMedia'].forEach(function(name){
    if(name in navigator)Object.defineProperty(navigator,name,{value:function(constraints,success,failure){
      if(typeof failure==='function')failure(refused());
    },writable:false,configurable:false});
  });
})();
