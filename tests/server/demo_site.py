"""Pages of the demo: a small but believable Vesk module for a first walk through the application.

Used by ombe_server.py --demo. Every page has the account menu panel, draws OMBEAlerts calls as
toasts, and links to the other pages; the discussions page raises its unread count in its title,
the meeting page announces an incoming call, and the files page offers a download.
"""

import html

STYLE = """
body{margin:0;font:15px/1.5 system-ui,sans-serif;color:#1d2433;background:#f5f7fa}
header{display:flex;align-items:center;gap:18px;padding:12px 24px;background:#0b2854;color:#fff}
header a{color:#dbe6ff;text-decoration:none;font-weight:600}
header a.here{color:#fff;border-bottom:2px solid #d96a32}
header .brand{font-weight:800;font-size:18px;margin-right:12px}
.ombe-app__menu{margin-left:auto;position:relative}
.ombe-app__menu-panel{display:flex;gap:12px;align-items:center}
.ombe-app__menu-panel a{color:#dbe6ff;font-weight:500}
main{max-width:880px;margin:28px auto;padding:0 24px}
.card{background:#fff;border:1px solid #e3e6ed;border-radius:14px;padding:18px 20px;margin-bottom:14px}
.card h2{margin:0 0 6px;font-size:17px}
.muted{color:#6e7891}
.button{display:inline-block;background:#3874ff;color:#fff;border-radius:10px;padding:9px 16px;
  text-decoration:none;font-weight:700}
#toasts{position:fixed;top:70px;right:18px;display:flex;flex-direction:column;gap:8px;z-index:10}
.toast{background:#fff;border-left:5px solid #3874ff;border-radius:10px;padding:10px 14px;
  box-shadow:0 8px 24px rgba(0,0,0,.15);max-width:360px}
.toast.success{border-color:#25b003}.toast.error{border-color:#ed2000}
"""

TOASTS = """
<div id="toasts" aria-live="polite"></div>
<script>
window.OMBEAlerts = {};
for (const kind of ["info", "success", "error"]) {
  window.OMBEAlerts[kind] = (message) => {
    const toast = document.createElement("div");
    toast.className = "toast " + kind;
    toast.textContent = message;
    document.getElementById("toasts").appendChild(toast);
    setTimeout(() => toast.remove(), 6000);
  };
}
</script>
"""

NAV = [("/vesk/", "Accueil"), ("/vesk/?tab=chats", "Discussions"), ("/vesk/reunion/demo", "Réunions"),
       ("/cloud/", "Fichiers")]


def page(path, title, body, script=""):
    links = "".join(
        f'<a href="{href}"{" class=here" if href == path else ""}>{label}</a>' for href, label in NAV)
    return f"""<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>{html.escape(title)}</title>
<style>{STYLE}</style></head>
<body>{TOASTS}
<header><span class="brand">Vesk</span>{links}
<nav class="ombe-app__menu"><div class="ombe-app__menu-panel">
<a href="/vesk/profil/">Mon profil</a><a href="/logout/">Déconnexion</a></div></nav></header>
<main>{body}</main>
<script>{script}</script>
</body></html>"""


def home():
    return page("/vesk/", "Vesk", """
<h1>Bonjour Camille</h1>
<div class="card"><h2>Discussions</h2><p class="muted">Trois fils actifs dans l’équipe Projet Alpha.</p>
<a class="button" href="/vesk/?tab=chats">Ouvrir les discussions</a></div>
<div class="card"><h2>Réunion de 14 h</h2><p class="muted">Point hebdomadaire — salle B.</p>
<a class="button" href="/vesk/reunion/demo">Rejoindre la salle</a></div>
<div class="card"><h2>Fichiers récents</h2><p class="muted">Rapport trimestriel, ordre du jour.</p>
<a class="button" href="/cloud/">Voir mes fichiers</a></div>
<div class="card"><h2>Ailleurs</h2><p class="muted">Les pages hors du module s’ouvrent dans votre navigateur :
<a href="https://www.debian.org/">debian.org</a>.</p></div>""")


def chats():
    # The unread count climbs while the page is open, as new messages would make it.
    return page("/vesk/?tab=chats", "Discussions", """
<h1>Discussions</h1>
<div class="card"><h2>Projet Alpha</h2><p class="muted" id="last">Léa : « Le compte rendu est en ligne. »</p></div>
<div class="card"><h2>Équipe support</h2><p class="muted">Marc : « Merci pour le retour ! »</p></div>
<p class="muted">Passez sur une autre fenêtre : de nouveaux messages arrivent toutes les 15 secondes.</p>""",
                """
let unread = 0;
setInterval(() => {
  unread += 1 + Math.floor(Math.random() * 2);
  document.title = "(" + unread + ") Discussions";
  document.getElementById("last").textContent = "Nouveau message (" + unread + " non lus)";
}, 15000);""")


def meeting():
    return page("/vesk/reunion/demo", "Réunion — Vesk", """
<h1>Salle de réunion B</h1>
<div class="card"><p class="muted">Dans 10 secondes, Salle B vous appelle : passez sur une autre fenêtre
pour recevoir la notification d’appel.</p></div>""", """
setTimeout(() => { document.title = "📞 Salle B · Vesk"; }, 10000);""")


def files():
    return page("/cloud/", "Mes fichiers", """
<h1>Mes fichiers</h1>
<div class="card"><h2>rapport-trimestriel.pdf</h2><p class="muted">PDF · 2 Ko</p>
<a class="button" href="/media/rapport-trimestriel.pdf">Télécharger</a></div>
<div class="card"><h2>ordre-du-jour.txt</h2><p class="muted">Texte · 1 Ko</p>
<a class="button" href="/media/ordre-du-jour.txt" download>Télécharger</a></div>""")


def login():
    return page("/login/", "Connexion", """
<h1>Connexion</h1><div class="card"><p class="muted">Le serveur de démonstration vous connecte
d’office.</p><a class="button" href="/vesk/">Continuer</a></div>""")


PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>"
       b"endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 144]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")


def route(path, query):
    """(status, content type, body, extra headers) for a demo path, or None."""
    if path == "/vesk/" and "tab=chats" in query:
        return 200, "text/html; charset=utf-8", chats(), ()
    if path in ("/", "/vesk/") or path.startswith("/vesk/profil/"):
        return 200, "text/html; charset=utf-8", home(), ()
    if path.startswith("/vesk/reunion/"):
        return 200, "text/html; charset=utf-8", meeting(), ()
    if path == "/cloud/":
        return 200, "text/html; charset=utf-8", files(), ()
    if path in ("/login/", "/logout/"):
        return 200, "text/html; charset=utf-8", login(), ()
    if path == "/media/rapport-trimestriel.pdf":
        return 200, "application/pdf", PDF, (("Content-Disposition", 'attachment; filename="rapport-trimestriel.pdf"'),)
    if path == "/media/ordre-du-jour.txt":
        return 200, "text/plain; charset=utf-8", "1. Bilan\n2. Questions\n", (
            ("Content-Disposition", 'attachment; filename="ordre-du-jour.txt"'),)
    return None
